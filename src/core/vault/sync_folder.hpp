// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalvor {

// The names in the vault folder that must never reach another device: the lock (each device has
// its own writers) and the temporary file of an unfinished write.
std::vector<std::string> files_kept_local();

// The Syncthing folder that holds `dir`: the nearest of `dir` and its parents with a ".stfolder"
// in it; nullopt when there is none.
std::optional<std::filesystem::path> syncthing_folder_of(const std::filesystem::path& dir);

// When `vault_dir` lies in a Syncthing folder, makes sure that the folder's .stignore holds a line
// for each of files_kept_local(): missing lines are added at its end, every line of the user's
// stays as it was. A .stignore that is a symbolic link or no regular file is left alone. Returns
// the .stignore it wrote, nullopt when nothing needed writing; throws FileError when it cannot.
std::optional<std::filesystem::path> keep_syncthing_ignores(const std::filesystem::path& vault_dir);

// keep_syncthing_ignores for VAULT_DIR, at every unlock; a failure is no error of the unlock.
void keep_engine_ignores() noexcept;

}  // namespace kalvor
