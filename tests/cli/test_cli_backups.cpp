// Listing the backups and restoring one through kalvor-cli.

#include "support/cli_runner.hpp"
#include "vault/backups.hpp"
#include "vault/fernet.hpp"
#include "vault/payload.hpp"
#include "vault/vault.hpp"

namespace kalvor::testing {
namespace {

using CliBackups = CliVaultTest;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(CliBackups, ListsNewestFirstAndRestoresABackupOfAnotherPasswordWithItsOwn) {
    const std::string new_password = "nové heslo 2";
    const std::string older_password = "starší heslo 0";
    const std::string foreign_name = "vault-20200101-000000-000.dat";
    {
        Vault vault;
        vault.unlock(MASTER);
        vault.add(PasswordEntry("Pošta", "jana", "tajné", "https://posta.example"));
        // A backup written under a password older than MASTER: no change of password here opens it.
        const std::string salt(16, 'f');
        const Fernet cipher(vault._derive_key(older_password, salt));
        write_file(BACKUP_DIR() / foreign_name,
                   build_envelope(salt, cipher.encrypt(entries_json({PasswordEntry("Stará", "", "x")}))));
        vault.change_master_password(MASTER, new_password);
        vault.add(PasswordEntry("Banka", "jana", "jiné", "https://banka.example"));
    }
    const auto backups = list_backups();
    ASSERT_EQ(backups.size(), 4u);

    const CliResult listed = run_cli_lines({"backups"}, {new_password});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto lines = lines_of(listed.out);
    ASSERT_EQ(lines.size(), 4u) << listed.out;
    EXPECT_EQ(lines[0],
              backups[0].name + "\t" + backups[0].time_text + "\t" + std::to_string(backups[0].size) + "\t1");
    EXPECT_TRUE(lines[1].ends_with("\t1")) << "re-encrypted at the change of password: " << lines[1];
    EXPECT_TRUE(lines[2].ends_with("\t0")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with(foreign_name + "\t")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("\t-")) << "written under another password: no count";

    // The current password does not open it: the backup's own password is asked for next.
    const std::string before = vault_bytes();
    const CliResult wrong = run_cli_lines({"restore", foreign_name}, {new_password, MASTER});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "Zálohu " + foreign_name + " se nepodařilo otevřít: neplatné heslo nebo poškozený soubor.\n");
    EXPECT_EQ(vault_bytes(), before);

    const CliResult restored = run_cli_lines({"restore", foreign_name}, {new_password, older_password});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "Kalvor byl obnoven ze zálohy " + foreign_name + " (1 záznamů).\n");
    Vault reopened;
    reopened.unlock(new_password);
    ASSERT_EQ(reopened.entries.size(), 1u);
    EXPECT_EQ(reopened.entries[0].title, "Stará");
    EXPECT_EQ(list_backups().size(), 5u) << "the replaced vault is kept in turn";
    EXPECT_EQ(read_file(BACKUP_DIR() / list_backups()[0].name), before);
}

TEST_F(CliBackups, RefusesAnythingButAPlainBackupNameBeforeAskingForThePassword) {
    {
        Vault vault;
        vault.unlock(MASTER);
        vault.save();
    }
    const std::string real = list_backups().at(0).name;
    write_file(APP_DIR() / "vault-20260101-000000-000.dat", "outside");
    const std::string before = vault_bytes();
    for (const std::string& name :
         {std::string("../vault-20260101-000000-000.dat"), "backups/" + real, "./" + real, std::string(".."),
          std::string("vault.dat"), std::string("vault-20260101-000000-000.dat")}) {
        const CliResult r = run_cli_lines({"restore", name}, {});  // no password on the input at all
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(
            r.err.starts_with(name == "vault-20260101-000000-000.dat" ? "Záloha " : "Neplatný název zálohy"))
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    const CliResult missing = run_cli_lines({"restore"}, {MASTER});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("Příkaz restore potřebuje název zálohy.\n")) << missing.err;
    EXPECT_EQ(vault_bytes(), before);
}

}  // namespace
}  // namespace kalvor::testing
