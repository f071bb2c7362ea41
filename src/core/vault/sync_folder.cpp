// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/sync_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/paths.hpp"

namespace kalvor {
namespace {

// Gets the names of the vault's lock and temporary file into the .stignore of the Syncthing folder
// around the vault. keep_engine_ignores hands VAULT_DIR to keep_syncthing_ignores, which walks up
// to find the folder, compares the file's trimmed lines with the names and rewrites the file only
// when one is missing. Once all are there, further calls write nothing.
constexpr std::size_t MAX_IGNORE_FILE_BYTES = 1 << 20;

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

}  // namespace

std::vector<std::string> files_kept_local() {
    return {LOCK_FILE().filename().string(), TEMP_VAULT_FILE().filename().string()};
}

std::optional<std::filesystem::path> syncthing_folder_of(const std::filesystem::path& dir) {
    std::error_code ec;
    for (auto at = std::filesystem::absolute(dir, ec).lexically_normal(); !at.empty();
         at = at.parent_path()) {
        if (std::filesystem::exists(std::filesystem::symlink_status(at / ".stfolder", ec))) return at;
        // The root's parent_path() is the root itself, so without this the loop would never end.
        if (at == at.root_path()) break;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> keep_syncthing_ignores(const std::filesystem::path& vault_dir) {
    const auto root = syncthing_folder_of(vault_dir);
    if (!root) return std::nullopt;
    const auto path = *root / ".stignore";

    std::string text;
    mode_t mode = 0600;
    struct stat st {};
    // lstat does not follow a link, so the check below sees the link and not its target.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return std::nullopt;  // the user's own arrangement (a link, say)
        text = read_whole_file(path, ReadOptions{false, MAX_IGNORE_FILE_BYTES});
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw_file_error(ErrorKind::file_read, errno, path);
    }

    // These are views into `text`, which may therefore change only after the last look-up in them.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a line feed ends at the text's size: "a\nb" gives "a" from 0 to 1,
        // then "b" from 2 to 3.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(trimmed(std::string_view(text).substr(at, end - at)));
        at = end + 1;
    }
    std::string missing;
    for (const auto& name : files_kept_local())
        if (std::find(lines.begin(), lines.end(), name) == lines.end()) missing += name + "\n";
    if (missing.empty()) return std::nullopt;

    // Otherwise the first added line would be joined to the user's last one.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "// Kalvor: the lock and unfinished writes of its vault stay on this device\n" + missing;
    write_private_file(path, text);
    if (mode != 0600) ::chmod(path.c_str(), mode);
    return path;
}

void keep_engine_ignores() noexcept {
    // A .stignore that cannot be written costs only the lock's and the temporary file's trips to
    // the other devices; the vault works all the same.
    try {
        keep_syncthing_ignores(VAULT_DIR());
    } catch (const std::exception&) {
    }
}

}  // namespace kalvor
