// Changing the master password through kalvor-cli.

#include "support/cli_runner.hpp"
#include "vault/vault.hpp"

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

}  // namespace
}  // namespace kalvor::testing
