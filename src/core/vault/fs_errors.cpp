// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/fs_errors.hpp"

#include <cerrno>
#include <cstring>

namespace kalvor {

// Turns errno values, error codes and exceptions into Czech text: a known errno gets its phrase
// from error_reason_info, and one whose reason is "other" gets the system's own message behind a
// Czech prefix.
std::string czech_error_phrase(int error) {
    const ErrorReasonInfo reason = error_reason_info(error);
    if (reason.id != "other") return std::string(reason.czech);
    return std::string("systém hlásí: ") + std::strerror(error);
}

std::string czech_error_phrase(std::error_code code) {
    // Only in these two categories is the value an errno; elsewhere the same number can mean
    // another error.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return czech_error_phrase(code.value());
    return "systém hlásí: " + code.message();
}

// Bases are initialised before members, so the parts are in place when message_ is composed from
// them.
FileError::FileError(ErrorKind kind, int error, const std::filesystem::path& path)
    : std::system_error(error, std::generic_category()),
      TypedError(ErrorParts{ErrorPart(kind).with_path(path.string()).with_error(error)}),
      message_(czech_text(parts_)) {}

// The errno comes by value, so building the exception cannot alter it.
void throw_file_error(ErrorKind kind, int error, const std::filesystem::path& path) {
    throw FileError(kind, error, path);
}

std::string describe_failure(const std::exception& error) { return czech_text(error_parts(error)); }

}  // namespace kalvor
