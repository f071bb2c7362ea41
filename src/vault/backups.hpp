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

namespace kalvor {

inline constexpr std::size_t MAX_BACKUPS = 30;

std::filesystem::path BACKUP_DIR();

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
