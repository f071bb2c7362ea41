// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>

namespace kalvor {

// The data directory and its files. HOME is read at every call, so that a test (or the
// command-line tool) that points HOME elsewhere finds the vault there.
std::filesystem::path home_dir();
std::filesystem::path APP_DIR();
// The folder of the vault: the vault file, its lock, its backups and the legacy salt file. The
// user may keep it elsewhere than APP_DIR (a folder a sync engine keeps equal on several devices):
// the folder given to this process (kalvor-cli --dir), else the one LOCATION_FILE names, else
// APP_DIR. The settings and LOCATION_FILE stay in APP_DIR.
std::filesystem::path VAULT_DIR();
std::filesystem::path VAULT_FILE();
std::filesystem::path TEMP_VAULT_FILE();
std::filesystem::path SALT_FILE();
std::filesystem::path SETTINGS_FILE();
std::filesystem::path TEMP_SETTINGS_FILE();
// Held (flock) by every writer of the vault folder's files, one at a time.
std::filesystem::path LOCK_FILE();
// The same lock in APP_DIR, for the settings file; the very LOCK_FILE while the vault lives there.
std::filesystem::path APP_LOCK_FILE();
// The user's choice of vault folder, in APP_DIR: {"vault_dir": "ABSOLUTE PATH"}, 0600.
std::filesystem::path LOCATION_FILE();

// The folder LOCATION_FILE names; nullopt when there is none, or it is unreadable, not JSON, or
// names no absolute path (the vault then lives in APP_DIR).
std::optional<std::filesystem::path> load_vault_location();
// Replaces LOCATION_FILE atomically (APP_DIR is created when missing); nullopt removes it, and
// the vault lives in APP_DIR again.
void save_vault_location(const std::optional<std::filesystem::path>& dir);
// For this process only: VAULT_DIR is `dir` (made absolute) until it is set back to nullopt.
void set_vault_dir_override(const std::optional<std::filesystem::path>& dir);

// Creates APP_DIR with its parents when it is missing (0700), then checks it as check_app_dir.
void ensure_app_dir();
// An existing APP_DIR must be a real directory (no symbolic link) owned by this user; group and
// others lose any access it gives them. Throws VaultStateError with a Czech message otherwise.
// A missing APP_DIR is no error here.
void check_app_dir();

// A vault folder the user chose must exist and be a real directory (no symbolic link) owned by
// this user that neither the group nor others may write to; it is never changed, only refused
// with a VaultStateError that says why and what to do. APP_DIR itself is checked (and tightened)
// by check_app_dir.
void check_vault_dir(const std::filesystem::path& dir);
// check_app_dir, then the vault folder as above when it is another.
void check_vault_location();

}  // namespace kalvor
