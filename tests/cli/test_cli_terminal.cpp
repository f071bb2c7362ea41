// SPDX-License-Identifier: GPL-3.0-or-later
// kalvor-cli on a real (pseudo-)terminal: passwords are typed with echo off, answers with echo on.

#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

// Each pair in the script is a prompt to wait for and the text typed in answer. The typed password
// has a space and an accented letter, so the final unlock also shows that it reached the vault
// whole.
TEST(CliTerminal, PasswordsAreTypedWithoutEchoAndTheEchoComesBack) {
    TempHome home;
    const std::string typed = "heslo z terminálu";
    std::string screen;
    bool echo_restored = false;
    const CliResult r = run_cli_on_terminal(
        {"init"}, {{"Hlavní heslo: ", typed}, {"Potvrzení hlavního hesla: ", typed}}, screen, echo_restored);
    ASSERT_EQ(r.status, 0) << r.err;
    // With echo off the Enter key leaves no line break behind, so the one after each prompt must
    // be on stderr.
    EXPECT_EQ(r.err, "Hlavní heslo: \nPotvrzení hlavního hesla: \n");
    EXPECT_EQ(r.out, "Kalvor byl vytvořen: " + VAULT_FILE().string() + "\n");
    // The prompts contain "heslo" as well, so this holds only while screen has nothing but the
    // terminal's echo and the prompts are captured apart, in r.err.
    EXPECT_EQ(screen.find("heslo"), std::string::npos) << screen;
    EXPECT_TRUE(echo_restored);
    Vault vault;
    EXPECT_NO_THROW(vault.unlock(typed));  // Enter (CR) is a line end, not part of the password
}

TEST(CliTerminal, ImportAsksOnTheTerminalAndOnlyYesMerges) {
    TempHome home;
    ASSERT_EQ(run_cli_lines({"init"}, {MASTER, MASTER}).status, 0);
    const auto csv = home.path() / "chrome.csv";
    write_file(csv, "name,url,username,password\nGitHub,https://github.com,me,pw1\n");
    const std::string before = vault_bytes();
    const std::string question = "Importovat 1 záznam z Chrome? [a/N] ";

    std::string screen;
    bool echo_restored = false;
    const CliResult declined =
        run_cli_on_terminal({"import-chrome", csv.string()},
                            {{"Hlavní heslo: ", MASTER}, {question, "n", false}}, screen, echo_restored);
    EXPECT_EQ(declined.status, 1);
    // The password prompt stands earlier in stderr, hence ends_with. No line break follows the
    // question here, unlike after a password prompt: echo is on, and the typed Enter shows on the
    // screen instead.
    EXPECT_TRUE(declined.err.ends_with(question + "Import byl zrušen, kalvor zůstal beze změny.\n"))
        << declined.err;
    EXPECT_EQ(vault_bytes(), before);

    const CliResult accepted =
        run_cli_on_terminal({"import-chrome", csv.string()},
                            {{"Hlavní heslo: ", MASTER}, {question, "ano", false}}, screen, echo_restored);
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(accepted.out.ends_with("Importován 1 záznam z Chrome.\n")) << accepted.out;
    EXPECT_NE(screen.find("ano"), std::string::npos);  // the answer is typed visibly
    EXPECT_EQ(screen.find(MASTER), std::string::npos);
    Vault vault;
    vault.unlock(MASTER);
    // Both runs read the same CSV, so exactly one record means that the declined run added nothing
    // and the accepted one added its row once.
    ASSERT_EQ(vault.entries.size(), 1u);
    EXPECT_EQ(vault.entries[0].password, "pw1");
}

}  // namespace
}  // namespace kalvor::testing
