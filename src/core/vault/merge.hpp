// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Three-way merge of two versions of the vault by record id, and the merge of a conflict copy (or
// of a version another program put in place while we wrote) into the open vault.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/entry.hpp"
#include "core/vault/errors.hpp"

namespace kalvor {

class Vault;

// What a merge changed in the current version: records of the other version added, records of
// the current one replaced by the other's change or deleted as the other deleted them, and
// records of the other version kept beside the current one because both changed them.
struct MergeCounts {
    std::size_t added = 0, changed = 0, deleted = 0, conflicted = 0;
    bool operator==(const MergeCounts&) const = default;
};

struct MergedRecords {
    std::vector<PasswordEntry> records;
    MergeCounts counts;
};

// The title of the other version's record kept beside the current one: "TITLE (konflikt DATE)".
std::string conflict_title(std::string_view title, std::string_view date);

// Merges `other` into `current` by record id, `base` being the version both descend from (null
// when none is known). Per id:
//   in one version only and not in the base: kept (counted as added when it comes from `other`);
//   equal in both: kept once;
//   changed in one version only (the other equals the base): the changed one;
//   changed in both: the current one, and the other one added under a fresh id with the title
//     conflict_title(title, date);
//   deleted in one version and equal to the base in the other: deleted; deleted in one and changed
//     in the other: the changed one is kept;
//   without a base: the union; differing versions are both kept as above.
// A record is never lost otherwise. Where an id stands several times in a version, its n-th record
// is paired with the n-th record of that id in the others. The current records keep their order
// (a conflicted one is followed by the other's version), the other's new ones follow in their order.
// The fresh id of a conflicted record is derived from the record and the date, so that two devices
// merging the same versions get the same records.
MergedRecords merge_records(const std::vector<PasswordEntry>* base, const std::vector<PasswordEntry>& current,
                            const std::vector<PasswordEntry>& other, std::string_view date);

// Asked for the master password of a vault file that does not open with the open vault's key (it
// was written under another master password); nullopt when none is given.
using VaultFilePassword = std::function<std::optional<std::string>(const std::filesystem::path& file)>;

// One vault file merged into the open vault.
struct MergeReport {
    std::filesystem::path file;  // the file that was merged, where it was found
    MergeCounts counts;
    std::optional<std::string> base;  // the name of the backup used as the base; none: merged without
    std::optional<std::filesystem::path> kept_as;  // where the file went in backups/, if it was moved
};

// A file that could not be merged and was left where it is.
struct UnmergedFile {
    std::filesystem::path file;
    std::string reason;        // Czech, for the user: what happened and what to do
    bool first_report = true;  // false when this process has reported this same file already
    ErrorParts why{};  // the reason's parts, for its text in the user's language (empty: `reason` only)
};

struct ConflictMergeResult {
    std::vector<MergeReport> merged;
    std::vector<UnmergedFile> left;
};

// Merges every conflict copy in the vault folder (find_conflict_copies) into the unlocked `vault`,
// one write each through the vault's locked atomic write (so the vault file it replaces becomes a
// backup), and then moves the copy into backups/ under a backup name, so that the sync engine
// removes it on every device. A copy is opened with the vault's key when it has the vault's salt,
// else with the password `ask` gives (none: it is left). A copy that does not open is left where it
// is. VaultStateError on a locked vault; errors of the write itself reach the caller.
ConflictMergeResult merge_conflict_copies(Vault& vault, const VaultFilePassword& ask = {});

// Merges one vault file from any path, as above. `date` goes into the titles of conflicted records
// (empty: the file's modification time, "YYYY-MM-DD HH:MM"). A file inside the vault folder is then
// moved into backups/; one from elsewhere is left where it is (it is the user's). A file that does
// not open is a VaultValueError naming it.
MergeReport merge_vault_file(Vault& vault, const std::filesystem::path& file, std::string_view date,
                             const VaultFilePassword& ask = {});

// The text shown after a merge: "Sloučeno ze souboru NAME: přidáno N, změněno M, smazáno K, v konfliktu C".
std::string merge_summary(const MergeReport& report);

}  // namespace kalvor
