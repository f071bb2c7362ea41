// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Earlier versions of the vault file, kept in APP_DIR/backups: every write that replaces the vault
// file first hard-links the file it replaces there, so a backup costs no copy and is never half
// written. Names carry the UTC time of that write, so their order is the order of the writes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/unique_fd.hpp"

namespace kalvor {

inline constexpr std::size_t MAX_BACKUPS = 30;
// A backup is a vault file, and no vault file larger than this is read (as MAX_VAULT_FILE_BYTES).
inline constexpr std::size_t MAX_BACKUP_FILE_BYTES = std::size_t{2} << 30;
// A salt file holds 16 bytes; anything near this size is no salt file of ours.
inline constexpr std::size_t MAX_SALT_FILE_BYTES = 1 << 20;

std::filesystem::path BACKUP_DIR();

// BACKUP_DIR opened as a directory of our own: never through a symbolic link (O_NOFOLLOW), only a
// directory owned by this user (made 0700 if it is not). Everything done with backups goes through
// its descriptor, so that no path outside it is ever touched. Throws FileError with a message that
// says what to do when the directory is refused.
class BackupDirectory {
public:
    // nullopt when the directory does not exist and `create` is false.
    static std::optional<BackupDirectory> open(bool create);
    BackupDirectory(BackupDirectory&& other) noexcept = default;
    BackupDirectory(const BackupDirectory&) = delete;
    BackupDirectory& operator=(const BackupDirectory&) = delete;
    BackupDirectory& operator=(BackupDirectory&&) = delete;
    int fd() const { return fd_.get(); }

private:
    explicit BackupDirectory(int fd);
    UniqueFd fd_;
};

// A name of the form vault-YYYYMMDD-HHMMSS-NNN.dat and nothing else: no directory part, no "..".
bool is_backup_name(std::string_view name);

// The file of a backup; throws VaultValueError when `name` is not a backup name or no such backup
// exists. The only way a name given by the user becomes a path.
std::filesystem::path backup_file(std::string_view name);

struct BackupInfo {
    std::string name;
    std::string time_text;  // "2026-12-21 03:04:55" (UTC), from the name
    std::uintmax_t size = 0;
};

// The bytes of a backup, read through BACKUP_DIR's descriptor: no symbolic link followed, a
// regular file only, at most MAX_BACKUP_FILE_BYTES. VaultValueError for a name that is no backup or
// a backup that does not exist; FileError otherwise.
std::string read_backup(std::string_view name);
// Replaces the backup `name` with `bytes` whole or not at all (a fresh temporary file beside it,
// fsync, rename, directory fsync).
void replace_backup(std::string_view name, const std::string& bytes);
// Removes the backup `name`; errors are ignored.
void remove_backup(std::string_view name) noexcept;

// The legacy layout's SALT_FILE (never through a symbolic link, at most MAX_SALT_FILE_BYTES), or
// nullopt when there is none.
std::optional<std::string> read_salt_file();

// The backups, newest first; none when the directory does not exist.
std::vector<BackupInfo> list_backups();

// Links the current VAULT_FILE into BACKUP_DIR (created 0700) under the name of the present
// moment, or the next free millisecond after it; where the file system has no hard links, copies
// it. Nothing when there is no vault file yet. Throws std::system_error when neither works.
std::optional<std::filesystem::path> keep_backup_of_vault_file();

// Moves a file of the vault folder (a merged conflict copy, a version another program put in place)
// into BACKUP_DIR under the name of the present moment, or the next free millisecond after it, and
// prunes the backups. Never replaces a backup. Throws std::system_error when it cannot be moved.
std::filesystem::path move_into_backups(const std::filesystem::path& file);

// Takes back a backup made for a write that then failed.
void discard_backup(const std::filesystem::path& backup) noexcept;

// Removes the oldest backups beyond MAX_BACKUPS. A backup that cannot be removed stays; the save
// it follows has succeeded all the same.
void prune_backups() noexcept;

}  // namespace kalvor
