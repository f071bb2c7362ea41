// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The copies of vault.dat that file-sync engines leave beside it when two devices changed it
// while apart. They never merge; Kalvor does (vault/merge.hpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor {

// The date in the name of a conflict copy of vault.dat, as "YYYY-MM-DD HH:MM" where the name
// holds a time and "YYYY-MM-DD" where it holds a day only (Dropbox); nullopt when `file_name` is no
// such name. The names, exactly (the date and time are checked for range, the rest is taken as it
// comes):
//   Syncthing            vault.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.dat
//   Nextcloud, ownCloud  vault (conflicted copy [USER ]YYYY-MM-DD HHMMSS).dat
//   Dropbox              vault (NAME's conflicted copy YYYY-MM-DD).dat, also followed by " (N)"
//   Seafile              vault (SFConflict NAME YYYY-MM-DD-HH-MM-SS).dat
std::optional<std::string> conflict_copy_date(std::string_view file_name);

struct ConflictCopy {
    std::filesystem::path path;
    std::string date;  // as conflict_copy_date gives it
};

// The conflict copies of vault.dat in `dir`, sorted by file name: regular files only (no link, no
// directory, nothing that is not a file). None when the directory cannot be read.
std::vector<ConflictCopy> find_conflict_copies(const std::filesystem::path& dir);
// The same in the folder that holds VAULT_FILE.
std::vector<ConflictCopy> find_conflict_copies();

}  // namespace kalvor
