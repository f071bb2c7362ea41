// SPDX-License-Identifier: GPL-3.0-or-later
// Changing the master password through kalvor-cli.

#include <algorithm>
#include <map>
#include <memory>

#include "core/vault/backups.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

using CliPasswd = CliVaultTest;

TEST_F(CliPasswd, ChecksTheInputInTheDialogsOrderAndChangesNothing) {
    const std::string before = vault_bytes();
    const std::string enter_old = "Zadej původní hlavní heslo.";
    const struct {
        std::vector<std::string> lines;
        std::string message;
    } cases[] = {
        {{"", "", ""}, enter_old},
        {{"", "nové heslo 1", "nové heslo 1"}, enter_old},
        {{MASTER, "sedm777", "sedm777"}, "Nové hlavní heslo by mělo mít alespoň 8 znaků."},
        {{MASTER, "nové hes ", "nové hes "}, "Nové hlavní heslo nesmí začínat ani končit mezerou."},
        {{MASTER, "nové heslo 1", "nové heslo 2"}, "Nové hlavní heslo a jeho potvrzení se neshodují."},
        {{MASTER, MASTER, MASTER}, "Nové hlavní heslo musí být jiné než původní."},
        {{MASTER, "nové heslo 1"}, "Na vstupu chybí potvrzení nového hlavního hesla."},
        // Only a wrong old password costs a key derivation; the vault says what it found.
        {{"špatné heslo", "nové heslo 1", "nové heslo 1"}, "Neplatné hlavní heslo nebo poškozený kalvor."},
    };
    for (const auto& c : cases) {
        const CliResult r = run_cli_lines({"passwd"}, c.lines);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(vault_bytes(), before);
}

TEST_F(CliPasswd, ReencryptsTheRecordsUnderTheNewPasswordOnly) {
    PasswordEntry kept("Pošta", "jana", "tajné", "https://posta.example");
    {
        Vault vault;
        vault.unlock(MASTER);
        vault.add(kept);
    }
    const std::string before = vault_bytes();
    const std::string fresh = "  nové  heslo!";  // inner whitespace is allowed, outer is not...
    const CliResult refused = run_cli_lines({"passwd"}, {MASTER, fresh, fresh});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Nové hlavní heslo nesmí začínat ani končit mezerou.\n");

    const std::string accepted = "nové  heslo!";  // ...so this is the one that is taken
    const CliResult r = run_cli_lines({"passwd"}, {MASTER, accepted, accepted});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Hlavní heslo bylo změněno a kalvor byl přešifrován.\nZálohy pod původním heslem byly "
              "přešifrovány novým heslem (ty, které přešifrovat nešlo, byly smazány), takže původní heslo už "
              "neotevře žádný soubor kalvoru.\n");
    EXPECT_EQ(r.err, "");
    const std::string after = vault_bytes();
    // The envelope's salt (after {"version":2,"salt":") is new.
    EXPECT_NE(after.substr(21, 24), before.substr(21, 24));

    Vault reopened;
    ASSERT_NO_THROW(reopened.unlock(accepted));
    ASSERT_EQ(reopened.entries.size(), 1u);
    EXPECT_EQ(reopened.entries[0], kept);
    Vault with_old;
    EXPECT_THROW(with_old.unlock(MASTER), VaultValueError);
}

// The files under APP_DIR that open with `password`: each regular file taken as a vault file, with
// its envelope's salt or, for a legacy one, SALT_FILE's, under the current parameters and, for the
// legacy layout, the legacy ones. Keys are derived once per salt, and only for a text that can be a
// token at all (every Fernet token of this century begins "gAAAAA").
std::vector<std::string> files_opening_with(const std::string& password) {
    Vault kdf;
    std::map<std::pair<std::string, bool>, std::unique_ptr<Fernet>> ciphers;
    const std::string legacy_salt = std::filesystem::exists(SALT_FILE()) ? read_file(SALT_FILE()) : "";
    std::vector<std::string> opened;
    for (const auto& item : std::filesystem::recursive_directory_iterator(APP_DIR())) {
        if (!item.is_regular_file() || item.is_symlink()) continue;
        const VaultFileContent content = classify_vault_file(read_file(item.path()));
        const std::string salt = content.salt.value_or(legacy_salt);
        if (salt.size() < 8 || !content.token.starts_with("gAAAAA")) continue;
        for (const bool legacy : {false, true}) {
            if (legacy && content.salt) break;
            auto& cipher = ciphers[{salt, legacy}];
            if (!cipher)
                cipher = std::make_unique<Fernet>(
                    legacy
                        ? kdf._derive_key(password, salt, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST)
                        : kdf._derive_key(password, salt));
            if (cipher->decrypt(content.token)) {
                opened.push_back(item.path().lexically_relative(APP_DIR()).string());
                break;
            }
        }
    }
    std::sort(opened.begin(), opened.end());
    return opened;
}

TEST_F(CliPasswd, AfterTheChangeNoFileOpensWithTheOldPasswordAndEveryBackupRestoresWithTheNew) {
    {
        Vault vault;
        vault.unlock(MASTER);
        vault.add(PasswordEntry("Pošta", "jana", "tajné"));
        vault.add(PasswordEntry("Banka", "jana", "jiné"));
    }
    // A backup of the legacy layout, its salt in SALT_FILE and its key of the legacy parameters.
    const std::string legacy_salt(16, 's');
    write_file(SALT_FILE(), legacy_salt);
    const std::string legacy_backup = "vault-20200101-000000-000.dat";
    {
        Vault kdf;
        const Fernet cipher(
            kdf._derive_key(MASTER, legacy_salt, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST));
        write_file(BACKUP_DIR() / legacy_backup,
                   cipher.encrypt(
                       entries_json({PasswordEntry("Stará", "", "x"), PasswordEntry("Starší", "", "y")})));
    }
    // Another older password's backup is not the old password's to retire.
    const std::string other_backup = "vault-20200101-000000-001.dat";
    const std::string other_password = "jiné staré heslo";
    {
        Vault kdf;
        const std::string salt(16, 'o');
        write_file(BACKUP_DIR() / other_backup,
                   build_envelope(salt, Fernet(kdf._derive_key(other_password, salt)).encrypt("[]")));
    }
    const std::string other_bytes = read_file(BACKUP_DIR() / other_backup);
    const auto backups = list_backups();
    ASSERT_EQ(backups.size(), 4u);
    ASSERT_EQ(files_opening_with(MASTER).size(), 4u) << "the vault file, two backups and the legacy one";

    const std::string fresh = "nové heslo 2";
    const CliResult r = run_cli_lines({"passwd"}, {MASTER, fresh, fresh});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_opening_with(MASTER), std::vector<std::string>{});
    EXPECT_EQ(files_opening_with(fresh).size(), 5u)
        << "the vault file, the three backups of the old password and the one the change kept";
    EXPECT_EQ(read_file(BACKUP_DIR() / other_backup), other_bytes);

    // Restoring keeps working with the password the user knows now, the legacy backup too.
    const CliResult restored = run_cli_lines({"restore", legacy_backup}, {fresh});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "Kalvor byl obnoven ze zálohy " + legacy_backup + " (2 záznamy).\n");
    Vault reopened;
    reopened.unlock(fresh);
    ASSERT_EQ(reopened.entries.size(), 2u);
    EXPECT_EQ(reopened.entries[0].title, "Stará");
}

}  // namespace
}  // namespace kalvor::testing
