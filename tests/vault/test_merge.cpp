// SPDX-License-Identifier: GPL-3.0-or-later
// Two versions of one vault written apart: the engines' conflict copies are found by name and merged
// by record id, three-way where a common backup is known; nothing is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/vault/backups.hpp"
#include "core/vault/conflict_copies.hpp"
#include "core/vault/merge.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/vault.hpp"
#include "support/temp_home.hpp"

using namespace kalvor;
using kalvor::testing::read_file;
using kalvor::testing::TempHome;
using kalvor::testing::write_file;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "correct horse 1";
constexpr const char* kDate = "2026-12-21 08:21";

// A record named by its id, with a title and a password that tell its version.
PasswordEntry rec(const std::string& id, const std::string& title, const std::string& password = "pw") {
    return PasswordEntry(title, "", password, "", "", DEFAULT_CATEGORY, id);
}

using Records = std::vector<PasswordEntry>;

std::string show(const Records& records) {
    std::string out;
    for (const auto& r : records) out += "[" + r.id + " " + r.title + " " + r.password + "]";
    return out;
}

std::vector<std::string> titles(const Records& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.title);
    return out;
}

}  // namespace

// Every rule of the merge by id, as rows: base (or none), current, other; the merged list expected
// (in its order; "~" stands for the fresh id of a record kept beside a conflicting one) and what
// the counts say changed in the current version.
TEST(Merge, RecordsByIdThreeWay) {
    struct Row {
        const char* name;
        std::optional<Records> base;
        Records current, other, expected;
        MergeCounts counts;
    };
    const PasswordEntry a = rec("a", "A"), b = rec("b", "B"), c = rec("c", "C");
    const std::string conflicted = conflict_title("A", kDate);
    const Row rows[] = {
        {"all empty", Records{}, {}, {}, {}, {}},
        {"no base, both empty", std::nullopt, {}, {}, {}, {}},
        {"added there", Records{a}, {a}, {a, b}, {a, b}, {1, 0, 0, 0}},
        {"added here", Records{a}, {a, b}, {a}, {a, b}, {}},
        {"equal in both", Records{a}, {a}, {a}, {a}, {}},
        {"changed there only", Records{a}, {a}, {rec("a", "A2")}, {rec("a", "A2")}, {0, 1, 0, 0}},
        {"changed here only", Records{a}, {rec("a", "A2")}, {a}, {rec("a", "A2")}, {}},
        {"changed alike in both",
         Records{a},
         {rec("a", "A", "new")},
         {rec("a", "A", "new")},
         {rec("a", "A", "new")},
         {}},
        {"changed in both",
         Records{a},
         {rec("a", "A", "here")},
         {rec("a", "A", "there")},
         {rec("a", "A", "here"), rec("~", conflicted, "there")},
         {0, 0, 0, 1}},
        {"deleted there, unchanged here", Records{a, b}, {a, b}, {a}, {a}, {0, 0, 1, 0}},
        {"deleted here, unchanged there", Records{a, b}, {a}, {a, b}, {a}, {}},
        {"deleted there, changed here", Records{a}, {rec("a", "A", "here")}, {}, {rec("a", "A", "here")}, {}},
        {"deleted here, changed there",
         Records{a},
         {},
         {rec("a", "A", "there")},
         {rec("a", "A", "there")},
         {1, 0, 0, 0}},
        {"deleted in both", Records{a, b}, {b}, {b}, {b}, {}},
        {"no base: the union", std::nullopt, {a, b}, {b, c}, {a, b, c}, {1, 0, 0, 0}},
        {"no base: both versions of a differing record",
         std::nullopt,
         {rec("a", "A", "here")},
         {rec("a", "A", "there")},
         {rec("a", "A", "here"), rec("~", conflicted, "there")},
         {0, 0, 0, 1}},
        {"no base: a record missing there is kept", std::nullopt, {a, b}, {a}, {a, b}, {}},
        {"an empty vault here", Records{a}, {}, {a, b}, {b}, {1, 0, 0, 0}},
        {"an empty vault there", Records{a, b}, {a, b}, {}, {}, {0, 0, 2, 0}},
        {"order: current's, then the other's new ones",
         Records{a, b, c},
         {a, b, c},
         {rec("d", "D"), rec("c", "C2"), a},
         {a, rec("c", "C2"), rec("d", "D")},
         {1, 1, 1, 0}},
        // An id twice: the n-th record with it pairs with the n-th in the other versions.
        {"repeated id, second one changed there",
         Records{rec("x", "X1"), rec("x", "X2")},
         {rec("x", "X1"), rec("x", "X2")},
         {rec("x", "X1"), rec("x", "X3")},
         {rec("x", "X1"), rec("x", "X3")},
         {0, 1, 0, 0}},
        {"repeated id, a second one added there",
         Records{rec("x", "X1")},
         {rec("x", "X1")},
         {rec("x", "X1"), rec("x", "X2")},
         {rec("x", "X1"), rec("x", "X2")},
         {1, 0, 0, 0}},
        {"repeated id, the second one deleted here",
         Records{rec("x", "X1"), rec("x", "X2")},
         {rec("x", "X1")},
         {rec("x", "X1"), rec("x", "X2")},
         {rec("x", "X1")},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MergedRecords merged =
            merge_records(row.base ? &*row.base : nullptr, row.current, row.other, kDate);
        EXPECT_EQ(merged.counts, row.counts);
        ASSERT_EQ(merged.records.size(), row.expected.size()) << show(merged.records);
        std::set<std::string> input_ids;
        for (const Records* side : {&row.current, &row.other})
            for (const auto& r : *side) input_ids.insert(r.id);
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            const PasswordEntry& got = merged.records[i];
            PasswordEntry want = row.expected[i];
            if (want.id == "~") {
                EXPECT_EQ(got.id.size(), 36u);
                EXPECT_EQ(input_ids.count(got.id), 0u) << "the kept version needs an id of its own";
                want.id = got.id;
            }
            EXPECT_EQ(got, want) << show(merged.records);
        }
    }
}

// The version kept beside a conflicting one gets the same id on every device that merges the same
// versions, so that two devices merging at once do not make two copies of it.
TEST(Merge, AConflictedRecordIsNamedAlikeEverywhere) {
    const Records base{rec("a", "Banka", "0")}, here{rec("a", "Banka", "1")}, there{rec("a", "Banka", "2")};
    const MergedRecords first = merge_records(&base, here, there, kDate);
    const MergedRecords second = merge_records(&base, here, there, kDate);
    ASSERT_EQ(first.records.size(), 2u);
    EXPECT_EQ(first.records[1].title, "Banka (konflikt 2026-12-21 08:21)");
    EXPECT_EQ(first.records[1].id, second.records[1].id);
    EXPECT_NE(first.records[1].id, merge_records(&base, here, there, "2026-12-22 09:00").records[1].id);
}

// The names the engines give a conflict copy of vault.dat, and names that must not pass for one.
TEST(ConflictCopies, NamesOfTheEngines) {
    const std::pair<const char*, const char*> copies[] = {
        {"vault.sync-conflict-20261221-082121-DMFK4K3.dat", "2026-12-21 08:21"},
        {"vault (conflicted copy 2026-12-21 082121).dat", "2026-12-21 08:21"},
        {"vault (conflicted copy jana 2026-12-21 235959).dat", "2026-12-21 23:59"},
        {"vault (Jana's conflicted copy 2026-12-21).dat", "2026-12-21"},
        {"vault (Jana Nováková's conflicted copy 2026-12-21) (1).dat", "2026-12-21"},
        {"vault (Jana’s conflicted copy 2026-01-02) (12).dat", "2026-01-02"},
        {"vault (SFConflict jana@example.com 2026-12-21-08-21-21).dat", "2026-12-21 08:21"},
    };
    for (const auto& [name, date] : copies)
        EXPECT_EQ(conflict_copy_date(name), std::optional<std::string>(date)) << name;
    const char* others[] = {
        "vault.dat",
        "vault.dat.tmp",
        ".syncthing.vault.dat.tmp",
        "vault.lock",
        "salt.bin",
        "vault-20261221-082121-000.dat",  // a backup
        "other.sync-conflict-20261221-082121-DMFK4K3.dat",
        "vault.sync-conflict-20261221-082121-DMFK4K3.dat.tmp",
        "vault.sync-conflict-20261221-082121-DMFK4K3.txt",
        "vault.sync-conflict-20261321-082121-DMFK4K3.dat",  // month 13
        "vault.sync-conflict-20261221-246121-DMFK4K3.dat",  // hour 24
        "vault.sync-conflict-20261221-082121-.dat",
        "vault.sync-conflict-20261221-082121-dmfk4k3.dat",
        "Vault.sync-conflict-20261221-082121-DMFK4K3.dat",
        "vault (conflicted copy 2026-12-21 0821).dat",
        "vault (conflicted copy 2026-12-21 082121) (1).dat",
        "vault (conflicted copy 2026-12-21 082121).dat.part",
        "vault ('s conflicted copy 2026-12-21).dat",
        "vault (Jana's conflicted copy 21-12-2026).dat",
        "vault (Jana's copy 2026-12-21).dat",
        "vault (SFConflict 2026-12-21-08-21-21).dat",
        "vault (SFConflict jana 2026-12-21 08-21-21).dat",
        "vault (1).dat",
    };
    for (const char* name : others) EXPECT_EQ(conflict_copy_date(name), std::nullopt) << name;
}

// Only regular files are conflict copies: a link, a directory or a FIFO under such a name is not.
TEST(ConflictCopies, OnlyRegularFilesAreListed) {
    TempHome home;
    const fs::path& dir = home.path();
    write_file(dir / "vault (conflicted copy 2026-12-21 082121).dat", "x");
    write_file(dir / "vault.dat", "x");
    write_file(dir / "notes.txt", "x");
    fs::create_symlink(dir / "notes.txt", dir / "vault (Jana's conflicted copy 2026-12-21).dat");
    fs::create_directory(dir / "vault.sync-conflict-20261221-082121-DMFK4K3.dat");
    ASSERT_EQ(::mkfifo((dir / "vault (SFConflict jana 2026-12-21-08-21-21).dat").c_str(), 0600), 0);
    const auto found = find_conflict_copies(dir);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path.filename(), "vault (conflicted copy 2026-12-21 082121).dat");
    EXPECT_EQ(found[0].date, kDate);
    EXPECT_TRUE(find_conflict_copies(dir / "missing").empty());
}

namespace {

// Two devices as the engine leaves them: a vault of three records synced to both, then, apart,
// device A adds "Jen na A", changes its password and deletes "Společný 2", device B adds "Jen na B".
// vault.dat is B's version, A's lies beside it as a conflict copy, and backups/ holds both devices' backups.
struct TwoDevices {
    std::string shared_backup_of_a;  // the synced vault as device A kept it before its first change
    fs::path copy = APP_DIR() / "vault.sync-conflict-20261221-082121-DMFK4K3.dat";

    explicit TwoDevices(const std::string& a_password = kPassword) {
        {
            Vault vault;
            vault.unlock(kPassword);
            vault.add_all({rec("s1", "Společný 1"), rec("s2", "Společný 2"), rec("s3", "Společný 3")});
        }
        const std::string synced = read_file(VAULT_FILE());
        {
            Vault a;
            a.unlock(kPassword);
            a.add(rec("ja", "Jen na A", "1"));
            shared_backup_of_a = list_backups().front().name;
            // Two later backups of A's own of one size, as alike as backups of one vault get.
            a.update("ja", rec("ja", "Jen na A", "2"));
            a.delete_entry("s2");
            if (a_password != kPassword) a.change_master_password(kPassword, a_password);
        }
        fs::rename(VAULT_FILE(), copy);
        write_file(VAULT_FILE(), synced);
        Vault b;
        b.unlock(kPassword);
        b.add(rec("jb", "Jen na B"));
    }
};

}  // namespace

// The merge takes A's add and A's delete into B's version, over the synced vault that both devices
// kept as a backup; the copy then goes into backups/, so that no device merges it twice.
TEST(ConflictMerge, ACopyWithTheSameKeyIsMergedOverTheCommonBackup) {
    TempHome home;
    TwoDevices devices;
    Vault vault;
    vault.unlock(kPassword);
    const ConflictMergeResult result = merge_conflict_copies(vault);
    ASSERT_EQ(result.merged.size(), 1u);
    EXPECT_TRUE(result.left.empty());
    const MergeReport& report = result.merged[0];
    EXPECT_EQ(report.counts, (MergeCounts{1, 0, 1, 0}));
    // Of the two backups that hold the synced vault, the newer one; never A's own later backup,
    // which holds "Jen na A" and would make B's version look as if it had deleted it.
    ASSERT_TRUE(report.base);
    EXPECT_EQ(read_file(BACKUP_DIR() / *report.base), read_file(BACKUP_DIR() / devices.shared_backup_of_a));
    EXPECT_EQ(merge_summary(report),
              "Sloučeno ze souboru vault.sync-conflict-20261221-082121-DMFK4K3.dat: "
              "přidáno 1, změněno 0, smazáno 1, v konfliktu 0");
    const std::vector<std::string> expected{"Společný 1", "Společný 3", "Jen na B", "Jen na A"};
    EXPECT_EQ(titles(vault.entries), expected);
    Vault reopened;
    reopened.unlock(kPassword);
    EXPECT_EQ(titles(reopened.entries), expected);
    EXPECT_FALSE(fs::exists(devices.copy));
    ASSERT_TRUE(report.kept_as);
    EXPECT_TRUE(is_backup_name(report.kept_as->filename().string()));
    EXPECT_TRUE(merge_conflict_copies(vault).merged.empty()) << "merged once only";
}

// Without a backup that both versions are known to descend from, nothing is deleted: the union.
TEST(ConflictMerge, WithoutACommonBackupTheUnionIsKept) {
    TempHome home;
    TwoDevices devices;
    fs::remove(BACKUP_DIR() / devices.shared_backup_of_a);
    Vault vault;
    vault.unlock(kPassword);
    const ConflictMergeResult result = merge_conflict_copies(vault);
    ASSERT_EQ(result.merged.size(), 1u);
    EXPECT_FALSE(result.merged[0].base);
    EXPECT_EQ(result.merged[0].counts, (MergeCounts{1, 0, 0, 0}));
    EXPECT_EQ(titles(vault.entries),
              (std::vector<std::string>{"Společný 1", "Společný 2", "Společný 3", "Jen na B", "Jen na A"}));
}

// A copy written under another master password opens with the password asked for; without one it
// stays where it is, reported once per process. A damaged copy stays too, untouched.
TEST(ConflictMerge, AnotherPasswordIsAskedForAndACopyThatDoesNotOpenIsLeft) {
    TempHome home;
    TwoDevices devices("jiné heslo A");
    // A change of master password may re-encrypt the backups, and with them goes the evidence of a
    // common one: this copy is merged without a base.
    fs::remove(BACKUP_DIR() / devices.shared_backup_of_a);
    const fs::path damaged = APP_DIR() / "vault (conflicted copy 2026-12-21 082121).dat";
    write_file(damaged, "{\"version\":2,\"salt\":\"AAAA\",\"payload\":\"nothing here\"}");
    Vault vault;
    vault.unlock(kPassword);

    int asked = 0;
    const VaultFilePassword none = [&asked](const fs::path&) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    ConflictMergeResult result = merge_conflict_copies(vault, none);
    EXPECT_TRUE(result.merged.empty());
    ASSERT_EQ(result.left.size(), 2u);
    EXPECT_EQ(asked, 1) << "only the copy with another salt asks";
    for (const auto& left : result.left) EXPECT_TRUE(left.first_report) << left.file;
    EXPECT_NE(result.left[0].reason.find("poškozený"), std::string::npos) << result.left[0].reason;
    EXPECT_NE(result.left[1].reason.find("jiným hlavním heslem"), std::string::npos) << result.left[1].reason;
    result = merge_conflict_copies(vault, none);
    ASSERT_EQ(result.left.size(), 2u);
    EXPECT_FALSE(result.left[0].first_report || result.left[1].first_report) << "reported once";
    EXPECT_EQ(vault.entries.size(), 4u) << "B's version as it was";

    const VaultFilePassword right = [](const fs::path&) {
        return std::optional<std::string>("jiné heslo A");
    };
    result = merge_conflict_copies(vault, right);
    ASSERT_EQ(result.merged.size(), 1u);
    // A's change of master password wrote its backups anew under its new key, so no backup is
    // known to be both versions' base any more: the union is kept, A's delete is not applied.
    EXPECT_FALSE(result.merged[0].base);
    EXPECT_EQ(result.merged[0].counts, (MergeCounts{1, 0, 0, 0}));
    const std::vector<std::string> merged{"Společný 1", "Společný 2", "Společný 3", "Jen na B", "Jen na A"};
    EXPECT_EQ(titles(vault.entries), merged);
    ASSERT_EQ(result.left.size(), 1u);
    EXPECT_TRUE(fs::exists(damaged));
    Vault reopened;
    reopened.unlock(kPassword);  // still the vault's own master password
    EXPECT_EQ(titles(reopened.entries), merged);
}

// A vault file from elsewhere is merged and left where it is: it is the user's.
TEST(ConflictMerge, AFileFromOutsideTheFolderStaysWhereItIs) {
    TempHome home;
    TwoDevices devices;
    const fs::path outside = home.path() / "z-flashdisku.dat";
    fs::rename(devices.copy, outside);
    const std::string bytes = read_file(outside);
    Vault vault;
    vault.unlock(kPassword);
    const MergeReport report = merge_vault_file(vault, outside, "");
    EXPECT_FALSE(report.kept_as);
    EXPECT_EQ(read_file(outside), bytes);
    EXPECT_EQ(vault.entries.size(), 4u);
    EXPECT_THROW(merge_vault_file(vault, VAULT_FILE(), ""), VaultValueError);
    write_file(outside, "not a vault");
    EXPECT_THROW(merge_vault_file(vault, outside, ""), VaultValueError);
}

namespace {

// Writes `records` as the vault file the way a sync engine puts a file in place: a temporary file
// and a rename, without our lock.
void replace_behind_the_vaults_back(const Vault& key, const Records& records, const std::string& bytes = {}) {
    const fs::path temp = APP_DIR() / ".syncthing.vault.dat.tmp";
    write_file(temp, bytes.empty()
                         ? build_envelope(*key.salt, key.fernet->encrypt(serialize_entries(records)))
                         : bytes);
    fs::rename(temp, VAULT_FILE());
}

}  // namespace

// Another program puts its version in place after the writer looked at the file and before its
// rename (here: while the records are encrypted). The exchange brings that version out; it is
// merged into what is written instead of being dropped, and no stray file is left to sync.
TEST(DisplacedVersion, AVersionPutInPlaceDuringAWriteIsMerged) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    vault.add(rec("a", "A"));
    int rounds = 0;
    const auto write_with_engine = [&](const std::string& engine_bytes) {
        vault._write_vault_atomic(
            *vault.salt,
            [&](const Records& records) {
                if (rounds++ == 0)
                    replace_behind_the_vaults_back(vault, {rec("a", "A"), rec("e", "Od enginu")},
                                                   engine_bytes);
                return vault.fernet->encrypt(serialize_entries(records));
            },
            nullptr);
    };
    vault.entries.push_back(rec("b", "B"));
    write_with_engine("");
    EXPECT_EQ(rounds, 2) << "written once more with the merged records";
    ASSERT_EQ(vault.displaced_versions().merged.size(), 1u);
    EXPECT_EQ(vault.displaced_versions().merged[0].counts, (MergeCounts{1, 0, 0, 0}));
    EXPECT_TRUE(vault.merged_other_changes());
    const std::vector<std::string> expected{"A", "B", "Od enginu"};
    EXPECT_EQ(titles(vault.entries), expected);
    Vault reopened;
    reopened.unlock(kPassword);
    EXPECT_EQ(titles(reopened.entries), expected);
    EXPECT_FALSE(fs::exists(TEMP_VAULT_FILE()));
    EXPECT_FALSE(vault.file_changed_elsewhere());

    // A version that does not open is not merged, but kept among the backups, and reported.
    rounds = 0;
    vault.entries.push_back(rec("c", "C"));
    write_with_engine("not a vault at all");
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(vault.displaced_versions().merged.empty());
    ASSERT_EQ(vault.displaced_versions().left.size(), 1u);
    EXPECT_EQ(read_file(vault.displaced_versions().left[0].file), "not a vault at all");
    EXPECT_FALSE(fs::exists(TEMP_VAULT_FILE()));
    Vault again;
    again.unlock(kPassword);
    EXPECT_EQ(titles(again.entries), (std::vector<std::string>{"A", "B", "Od enginu", "C"}));

    // A plain write that meets nothing of the kind reports nothing.
    vault.add(rec("d", "D"));
    EXPECT_TRUE(vault.displaced_versions().merged.empty() && vault.displaced_versions().left.empty());
}

namespace {

// Runs kalvor-cli on a file system without renameat2's flags; its status. The refused calls are
// counted in HOME/refused.
int cli_without_rename_flags(const std::string& args, const std::string& input) {
    const std::string command =
        "KALVOR_RENAME_FLAGS_REFUSED=\"$HOME/refused\" LD_PRELOAD='" KALVOR_RENAME_FLAGS_UNSUPPORTED_PATH
        "' exec '" KALVOR_CLI_PATH "' " +
        args + " --password-stdin >/dev/null 2>&1";
    FILE* cli = ::popen(command.c_str(), "w");
    if (!cli) return -1;
    std::fputs(input.c_str(), cli);
    const int status = ::pclose(cli);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Where the file system cannot exchange two files (nor rename without replacing), the writer checks
// the file once more right before a plain rename, and a merged copy goes into backups/ by a second
// name: the vault is written, merged and kept as everywhere else.
TEST(DisplacedVersion, WithoutExchangeTheWriterStillWritesAndMerges) {
    TempHome home;
    const std::string master = kPassword + "\n";
    ASSERT_EQ(cli_without_rename_flags("init", master + master), 0);
    ASSERT_EQ(cli_without_rename_flags("add --title A", master + "pw\n"), 0);
    const std::string synced = read_file(VAULT_FILE());
    ASSERT_EQ(cli_without_rename_flags("add --title Jen-na-A", master + "pw\n"), 0);
    const fs::path copy = APP_DIR() / "vault (conflicted copy 2026-12-21 082121).dat";
    fs::rename(VAULT_FILE(), copy);
    write_file(VAULT_FILE(), synced);
    ASSERT_EQ(cli_without_rename_flags("add --title Jen-na-B", master + "pw\n"), 0);
    Vault vault;
    vault.unlock(kPassword);
    EXPECT_EQ(titles(vault.entries), (std::vector<std::string>{"A", "Jen-na-A", "Jen-na-B"}));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(TEMP_VAULT_FILE()));
    EXPECT_EQ(list_backups().size(), 5u) << "the four replaced files and the merged copy";
    EXPECT_FALSE(read_file(home.path() / "refused").empty()) << "the file system had the flags after all";
}
