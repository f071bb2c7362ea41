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

// Creates APP_DIR with its parents; the directory is private to the user (0700).
void ensure_app_dir();

}  // namespace kalvor
