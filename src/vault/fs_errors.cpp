// SPDX-License-Identifier: GPL-3.0-or-later
#include "vault/fs_errors.hpp"

#include <cerrno>
#include <cstring>

namespace kalvor {

// Takes an errno value. The phrases have no capital and no full stop because callers set them
// inside a longer sentence; an unlisted value falls back on strerror's text.
std::string czech_error_phrase(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "na disku není volné místo";
        case EACCES:
        case EPERM:
            return "chybí oprávnění";
        case EROFS:
            return "souborový systém je jen pro čtení";
        case EISDIR:
            return "v cestě je složka";
        case EIO:
            return "chyba čtení nebo zápisu na disku";
        case EFBIG:
            return "soubor je příliš velký";
        case ENOENT:
            return "soubor nebo složka neexistuje";
        // open with O_NOFOLLOW reports a symbolic link in the last path component as ELOOP.
        case ELOOP:
            return "je to symbolický odkaz, který Kalvor z bezpečnostních důvodů nenásleduje";
        default:
            return std::string("systém hlásí: ") + std::strerror(error);
    }
}

std::string czech_error_phrase(std::error_code code) {
    // On Linux both categories number their errors by errno. Another category may use the same
    // numbers for other things, so it supplies its own message.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return czech_error_phrase(code.value());
    return "systém hlásí: " + code.message();
}

// ENOENT with "Nelze otevřít" and /a becomes "Nelze otevřít /a: soubor nebo složka neexistuje."
FileError::FileError(int error, const std::string& what, const std::filesystem::path& path)
    : FileError(error, what + " " + path.string() + ": " + czech_error_phrase(error) + ".") {}

FileError::FileError(int error, std::string message)
    : std::system_error(error, std::generic_category()), message_(std::move(message)) {}

void throw_file_error(int error, const std::string& what, const std::filesystem::path& path) {
    throw FileError(error, what, path);
}

// The order of the tests matters: filesystem_error is itself a system_error, so the last test
// would catch it too and lose the path. A FileError passes unchanged because its text already is a
// full sentence.
std::string describe_failure(const std::exception& error) {
    if (dynamic_cast<const FileError*>(&error)) return error.what();
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::string text = "Operace se souborem";
        if (!fs->path1().empty()) text.append(" ").append(fs->path1().string());
        text.append(" selhala: ").append(czech_error_phrase(fs->code())).append(".");
        return text;
    }
    if (const auto* sys = dynamic_cast<const std::system_error*>(&error))
        return "Operace selhala: " + czech_error_phrase(sys->code()) + ".";
    return error.what();
}

}  // namespace kalvor
