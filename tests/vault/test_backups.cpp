// SPDX-License-Identifier: GPL-3.0-or-later
// Every write of the vault file keeps the file it replaces in APP_DIR/backups.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "core/vault/backups.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/vault.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_home.hpp"

using namespace kalvor;
using kalvor::testing::read_file;
using kalvor::testing::TempHome;
using kalvor::testing::write_file;

namespace {

// Drives a real Vault against files in a temporary home and checks the backup directory after each
// write. Unlocking a new vault writes the first file, and from then on a successful save moves one
// more older state into the list, so the expected counts and record numbers below follow from the
// exact sequence of unlock, add, delete, restore and password change. Listings come newest first,
// which is why tests pick a backup by its index. Failed writes, pruning, re-encryption under a new
// master password and the names accepted for lookup are checked the same way.
const std::string kPassword = "correct horse 1";

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. If
// stat fails, the zeroed struct makes the result 0 and the test goes on, since the ASSERT macros
// cannot be used in a function that returns a value.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Keeps the order of list_backups, so front() is the newest name and back() the oldest.
std::vector<std::string> backup_names() {
    std::vector<std::string> names;
    for (const auto& b : list_backups()) names.push_back(b.name);
    return names;
}

std::vector<std::string> titles(const std::vector<PasswordEntry>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.title);
    return out;
}

}  // namespace

// Unlocking writes an empty vault, adding Mail backs up that empty file, and adding Bank backs up
// the one with Mail. Hence two backups, with 1 and 0 records from newest to oldest.
TEST(Backups, ASaveKeepsTheReplacedFileAndItOpensWithTheRecordsOfThen) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    EXPECT_TRUE(list_backups().empty()) << "the first write of a new vault has nothing to keep";

    vault.add(PasswordEntry("Mail", "me", "pw1", "https://mail.example"));
    // Must be read before the next add, which replaces this file; it is the reference for the byte
    // comparison below.
    const std::string with_mail = read_file(VAULT_FILE());
    vault.add(PasswordEntry("Bank", "me", "pw2", "https://bank.example"));

    const auto backups = list_backups();
    // Stops the test here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_GT(backups[0].name, backups[1].name) << "newest first";
    EXPECT_EQ(mode_of(BACKUP_DIR()), 0700u);
    const auto newest = BACKUP_DIR() / backups[0].name;
    EXPECT_EQ(mode_of(newest), 0600u);
    EXPECT_EQ(read_file(newest), with_mail) << "the file as it was before the save, byte for byte";
    EXPECT_EQ(backups[0].size, with_mail.size());
    // The name is the UTC time of the write, and the listing shows it as a date.
    const std::string& n = backups[0].name;
    // Offsets follow the fixed-width name: for vault-20200101-000000-000.dat, 6 starts the year,
    // 10 the month, 12 the day, 15 the hour, 17 the minute and 19 the second, giving "2020-01-01
    // 00:00:00". The last three digits are not shown.
    EXPECT_EQ(backups[0].time_text, n.substr(6, 4) + "-" + n.substr(10, 2) + "-" + n.substr(12, 2) + " " +
                                        n.substr(15, 2) + ":" + n.substr(17, 2) + ":" + n.substr(19, 2));

    const auto kept = vault.open_backup(backups[0].name);
    ASSERT_TRUE(kept);
    EXPECT_EQ(titles(*kept), std::vector<std::string>{"Mail"});
    EXPECT_EQ(vault.backup_record_counts(backups), (std::vector<std::optional<std::size_t>>{1, 0}));
    EXPECT_EQ(vault.entries.size(), 2u) << "reading a backup changes nothing";
}

TEST(Backups, TheThirtyFirstSaveRemovesTheOldest) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    // The file written by unlock is what the first of these saves keeps, so MAX_BACKUPS saves fill
    // the directory exactly, with nothing pruned yet.
    for (std::size_t i = 0; i < MAX_BACKUPS; ++i) vault.save();  // quick saves: names clash, none is lost
    const auto thirty = backup_names();
    ASSERT_EQ(thirty.size(), MAX_BACKUPS);

    vault.add(PasswordEntry("Mail", "me", "pw", "https://mail.example"));
    const auto names = backup_names();
    ASSERT_EQ(names.size(), MAX_BACKUPS);
    EXPECT_GT(names.front(), thirty.front()) << "the new backup is kept";
    // The oldest went, the other 29 stayed.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
              std::vector<std::string>(thirty.begin(), thirty.end() - 1));
    // Other files in the directory are not the program's to remove.
    write_file(BACKUP_DIR() / "notes.txt", "mine");
    // The directory is already full, so this save has to prune again, now with the stray file
    // lying among the backups.
    vault.save();
    EXPECT_TRUE(std::filesystem::exists(BACKUP_DIR() / "notes.txt"));
    EXPECT_EQ(backup_names().size(), MAX_BACKUPS);
}

TEST(Backups, AFailedSaveKeepsNoBackupAndRemovesNothing) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    for (std::size_t i = 0; i < MAX_BACKUPS; ++i) vault.save();
    const auto before = backup_names();
    const std::string file_before = read_file(VAULT_FILE());

    const struct {
        // Each case pairs the step that breaks a save with the one that repairs the directory, so
        // that the next case starts from the same state.
        const char* fault;
        std::function<void()> make, undo;
    } faults[] = {
        {"the new file cannot be written", [] { std::filesystem::create_directory(TEMP_VAULT_FILE()); },
         [] { std::filesystem::remove(TEMP_VAULT_FILE()); }},
        {"the backup cannot be linked",
         [] {
             // The real backups are set aside rather than deleted, so the check after the undo can
             // still compare all their names.
             std::filesystem::rename(BACKUP_DIR(), APP_DIR() / "moved");
             write_file(BACKUP_DIR(), "not a directory");
         },
         [] {
             // The plain file has to go first: a directory cannot be renamed onto a regular file.
             std::filesystem::remove(BACKUP_DIR());
             std::filesystem::rename(APP_DIR() / "moved", BACKUP_DIR());
         }},
    };
    for (const auto& f : faults) {
        f.make();
        EXPECT_ANY_THROW(vault.add(PasswordEntry("Lost", "", "pw", ""))) << f.fault;
        // Undone before the checks, since the listing needs the real backup directory back in its
        // place.
        f.undo();
        EXPECT_EQ(backup_names(), before) << f.fault;
        EXPECT_EQ(read_file(VAULT_FILE()), file_before) << f.fault;
        // The record whose save failed must not stay in memory either, or a later save would write
        // it.
        EXPECT_TRUE(vault.entries.empty()) << f.fault;
    }
}

// A vault file written under another master password, as a backup of another device or program
// might be: one record titled `title`.
std::string foreign_vault_file(Vault& vault, const std::string& password, const std::string& title) {
    // A fixed salt of 16 bytes, stored in the envelope beside the ciphertext so that the key can
    // be derived again from the password.
    const std::string salt(16, 'f');
    const Fernet cipher(vault._derive_key(password, salt));
    return build_envelope(salt, cipher.encrypt("[{\"title\":\"" + title +
                                               "\",\"username\":\"\",\"password\":\"pw\",\"url\":\"\","
                                               "\"note\":\"\",\"category\":\"Osobní\",\"id\":\"f1\"}]"));
}

// From newest to oldest the list holds the backup made by adding Bank (Mail), the one made by the
// password change (Mail), the one made by adding Mail (empty), and the foreign file, whose 2020
// name sorts last. The counts are therefore 1, 1, 0 and none.
TEST(Backups, AChangeOfMasterPasswordReencryptsTheBackupsTheOldOneOpens) {
    TempHome home;
    const std::string new_password = "battery staple 2";
    const std::string older_password = "older password 0";
    Vault vault;
    vault.unlock(kPassword);
    vault.add(PasswordEntry("Mail", "me", "pw1", "https://mail.example"));
    const std::string foreign_name = "vault-20200101-000000-000.dat";
    const std::string foreign = foreign_vault_file(vault, older_password, "Old");
    write_file(BACKUP_DIR() / foreign_name, foreign);
    vault.change_master_password(kPassword, new_password);
    vault.add(PasswordEntry("Bank", "me", "pw2", "https://bank.example"));
    const auto backups = list_backups();
    ASSERT_EQ(backups.size(), 4u);
    EXPECT_EQ(backups.back().name, foreign_name);

    // The two written under the old password now have the new salt and open with the open key.
    EXPECT_EQ(vault.backup_record_counts(backups),
              (std::vector<std::optional<std::size_t>>{1, 1, 0, std::nullopt}));
    EXPECT_EQ(vault.backup_record_counts(backups, &kPassword),
              (std::vector<std::optional<std::size_t>>{1, 1, 0, std::nullopt}))
        << "the old password opens no backup";
    EXPECT_EQ(read_file(BACKUP_DIR() / foreign_name), foreign) << "an older password's backup is left alone";
    EXPECT_EQ(mode_of(BACKUP_DIR() / backups[1].name), 0600u);

    // Index 1 is the backup the password change itself made: written under the old password, then
    // re-encrypted, so it opens here without a password being given.
    auto records = vault.open_backup(backups[1].name);
    ASSERT_TRUE(records);
    EXPECT_EQ(titles(*records), std::vector<std::string>{"Mail"});
    vault.restore_entries(std::move(*records));
    EXPECT_EQ(titles(vault.entries), std::vector<std::string>{"Mail"});
    const auto after = list_backups();
    ASSERT_EQ(after.size(), 5u) << "the replaced vault became a backup in turn";
    const auto replaced = vault.open_backup(after[0].name);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(titles(*replaced), (std::vector<std::string>{"Mail", "Bank"}));

    // The backup of another password opens with that password only, and restores under the current.
    auto old_records = vault.open_backup(foreign_name, &older_password);
    ASSERT_TRUE(old_records);
    vault.restore_entries(std::move(*old_records));
    Vault reopened;
    EXPECT_THROW(reopened.unlock(kPassword), VaultValueError) << "the vault keeps the current password";
    // The same object is used again, so a refused password must leave it able to unlock with the
    // right one.
    reopened.unlock(new_password);
    EXPECT_EQ(titles(reopened.entries), std::vector<std::string>{"Old"});
}

// A backup of the old password that cannot be rewritten (here: larger than the files this process
// may write now) is removed rather than left to open with the old password.
TEST(Backups, ABackupTheChangeCannotRewriteIsRemoved) {
    TempHome home;
    const std::string new_password = "battery staple 2";
    Vault vault;
    vault.unlock(kPassword);
    vault.add(PasswordEntry("Big", "me", "pw", "", std::string(200000, 'n')));
    const std::string big_id = vault.entries[0].id;
    // Three backups follow: empty from adding Big, the big one from this delete, and empty again
    // from adding Small. The big one is thus at index 1.
    vault.delete_entry(big_id);  // keeps the big vault as a backup
    vault.add(PasswordEntry("Small", "me", "pw"));
    const auto before = list_backups();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_GT(before[1].size, 200000u);
    {
        // 20000 bytes leave room for the vault with its one small record and for the small
        // backups, but not for the big one. The block ends the limit before the checks.
        const kalvor::testing::FileSizeLimit limit(20000);
        vault.change_master_password(kPassword, new_password);
    }
    const auto after = list_backups();
    ASSERT_EQ(after.size(), 3u) << "the big one removed, the change's own backup added";
    EXPECT_EQ(std::find_if(after.begin(), after.end(),
                           [&](const BackupInfo& b) { return b.name == before[1].name; }),
              after.end());
    // The change's own backup holds Small, and the two older ones are empty: 1, 0, 0.
    EXPECT_EQ(vault.backup_record_counts(after, &kPassword),
              (std::vector<std::optional<std::size_t>>{1, 0, 0}))
        << "all open with the open key, none with the old password";
}

TEST(Backups, OnlyPlainBackupNamesReachTheFileSystem) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    vault.save();
    const std::string real = list_backups().at(0).name;
    EXPECT_TRUE(is_backup_name(real));
    // A file really exists where the first name below points, so its refusal comes from the name
    // and not from a missing file.
    write_file(APP_DIR() / "vault-20260101-000000-000.dat", "outside");
    for (const std::string& name :
         {std::string("../vault-20260101-000000-000.dat"), std::string("backups/") + real, std::string(".."),
          std::string("vault-2026010-000000-000.dat"), std::string("vault-20260101-000000-0000.dat"),
          std::string("vault-20260101_000000-000.dat"), std::string("vault-20260101-000000-000.da/"),
          std::string("vault-20260101-000000-000.dat") /* well-formed but absent */, std::string()}) {
        // The names fail in different ways: a directory part, a date of seven digits, a counter of
        // four, an underscore for a hyphen, or a slash in the last place at the right length. Both
        // entry points must refuse them with the same exception type.
        EXPECT_THROW(backup_file(name), VaultValueError) << name;
        EXPECT_THROW(vault.open_backup(name), VaultValueError) << name;
    }
    EXPECT_EQ(backup_file(real), BACKUP_DIR() / real);
}
