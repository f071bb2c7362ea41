// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace kalvor {

// The data directory and its files. HOME is read at every call, so that a test (or the
// command-line tool) that points HOME elsewhere finds the vault there.
std::filesystem::path home_dir();
std::filesystem::path APP_DIR();
std::filesystem::path VAULT_FILE();
std::filesystem::path TEMP_VAULT_FILE();
std::filesystem::path SALT_FILE();
std::filesystem::path SETTINGS_FILE();
std::filesystem::path TEMP_SETTINGS_FILE();
// Held (flock) by every writer of the data directory's files, one at a time.
std::filesystem::path LOCK_FILE();

// Creates APP_DIR with its parents when it is missing (0700), then checks it as check_app_dir.
void ensure_app_dir();
// An existing APP_DIR must be a real directory (no symbolic link) owned by this user; group and
// others lose any access it gives them. Throws VaultStateError with a Czech message otherwise.
// A missing APP_DIR is no error here.
void check_app_dir();

}  // namespace kalvor
