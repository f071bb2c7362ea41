// SPDX-License-Identifier: GPL-3.0-or-later
// kalvor-cli as a program: usage, the refusals without a vault, and creating a vault.

#include <sys/stat.h>

#include <filesystem>

#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

// The Czech usage text opens with this line. It starts stdout for --help, and on stderr it follows
// the message about a wrong argument.
const std::string USAGE_START = "Použití: kalvor-cli PŘÍKAZ [VOLBY]\n";

// Help is an ordinary success: status 0, text on stdout, nothing on stderr. It must also work in
// an empty home without creating the application directory.
TEST(CliUsage, HelpGoesToStdoutAndNamesEveryCommand) {
    TempHome home;
    const CliResult r = run_cli({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(USAGE_START)) << r.out;
    // These are searched for as exact pieces of the text, operands and brackets included, so
    // rewording a command's synopsis means changing this list as well.
    for (const char* command : {"init", "ls [--json [--reveal]]", "show ID", "add --title T", "rm ID",
                                "passwd", "import-chrome SOUBOR", "export-csv SOUBOR", "--password-stdin"})
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(APP_DIR()));
}

// One message serves every argument that looks like a secret, whichever option carried it. It has
// no line break at its end because the loop below adds the blank line before the usage text.
const std::string SECRET_REFUSED =
    "Tajný klíč nepatří na příkazový řádek: argumenty programu vidí každý uživatel tohoto počítače. URI "
    "otpauth:// předej na standardním vstupu volbou --totp-stdin, poznámku volbou --note-stdin.";

TEST(CliUsage, BadUsageExitsWithStatusTwoBeforeReadingAnything) {
    TempHome home;
    // Each row pairs arguments with the first paragraph expected on stderr. Where several rules
    // are broken, the row fixes which one is reported: ls does not take --url, yet a URL with
    // secret= in it gets the secret's refusal, not the one about options of add and edit.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "Chybí příkaz."},
        {{"frobnicate"}, "Neznámý příkaz: frobnicate"},
        {{"ls", "--bogus"}, "Neznámá volba: --bogus"},
        {{"ls", "--reveal"}, "Příkaz ls vypisuje hesla jen v JSON: kalvor-cli ls --json --reveal."},
        {{"show"}, "Příkaz show potřebuje id záznamu."},
        {{"export-csv"}, "Příkaz export-csv potřebuje cestu k souboru."},
        {{"rm", "a", "b"}, "Nadbytečný argument: b"},
        {{"add"}, "Příkaz add potřebuje --title."},
        {{"add", "--title"}, "Volbě --title chybí hodnota."},
        {{"add", "--json=1", "--title", "T"}, "Volba --json nebere hodnotu."},
        {{"ls", "--title", "T"},
         "Volby --title, --username, --url, --note, --category, --note-stdin a --totp-stdin patří jen k "
         "příkazům add a edit."},
        {{"init", "--json"}, "Volby --json a --reveal patří jen k příkazům ls a show."},
        {{"ls", "--yes"}, "Volba --yes patří jen k příkazu import-chrome."},
        {{"edit"}, "Příkaz edit potřebuje id záznamu."},
        {{"edit", "id"},
         "Příkaz edit potřebuje aspoň jednu změnu: --title, --username, --url, --category, --new-password, "
         "--totp-stdin nebo --note-stdin."},
        {{"ls", "--new-password"}, "Volba --new-password patří jen k příkazu edit."},
        {{"add", "--title", "T", "--note", "n", "--note-stdin"},
         "Poznámku zadej jen jednou: --note, nebo --note-stdin."},
        // A secret given as an argument is refused before anything else, naming the safe way.
        {{"add", "--title", "T", "--note", "otpauth://totp/A?secret=JBSWY3DP"}, SECRET_REFUSED},
        {{"add", "--title", "T", "--note=PIN 1234, Secret=JBSWY3DP"}, SECRET_REFUSED},
        {{"edit", "id", "--username", "OTPAUTH://totp/A"}, SECRET_REFUSED},
        {{"add", "--title", "T", "otpauth://totp/A?secret=JBSWY3DP"}, SECRET_REFUSED},
        {{"ls", "--url", "https://x.example/?secret=1"}, SECRET_REFUSED},
        // Standard input is a pipe here: passwords must then be asked for explicitly.
        {{"ls"}, "Standardní vstup není terminál. Hesla ze vstupu čte volba --password-stdin."},
    };
    // A password line waits on standard input in every run, so no refusal can be put down to
    // missing input. Status 2 stands for wrong arguments, as against 1 for a command that was
    // understood but failed.
    for (const auto& c : cases) {
        const CliResult r = run_cli(c.args, "heslo123\n");
        // The first case has no arguments at all, so args[0] may be read only after this test.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_TRUE(r.err.starts_with(c.message + "\n\n" + USAGE_START)) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
    // All cases share one home, so a single look at the end covers every run above.
    EXPECT_FALSE(std::filesystem::exists(APP_DIR()));
}

TEST(CliNoVault, EveryCommandButInitRefusesAndCreatesNothing) {
    TempHome home;
    const auto csv = home.path() / "chrome.csv";
    // The file is a valid export with one complete record. The import therefore has no reason of
    // its own to fail, and the refusal must come from the missing vault.
    write_file(csv, "name,url,username,password\nA,https://a.example,u,p\n");
    const auto exported = home.path() / "export.csv";
    const std::string message =
        "Kalvor neexistuje: " + VAULT_FILE().string() + ". Nový vytvoříš příkazem kalvor-cli init.\n";
    const std::vector<std::vector<std::string>> commands = {
        {"ls"},
        {"ls", "--json"},
        {"show", "some-id"},
        {"add", "--title", "T"},
        {"rm", "x"},
        {"passwd"},
        {"import-chrome", csv.string(), "--yes"},
        {"export-csv", exported.string()},
    };
    for (const auto& args : commands) {
        // Three lines are enough for passwd, which takes the old password and the new one twice.
        // Commands that need fewer leave the rest unread, so none can fail for want of input.
        const CliResult r = run_cli_lines(args, {"heslo123", "heslo1234", "heslo1234"});
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, message) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(APP_DIR()));
    // The export target must not be created before the vault is known to exist, or a refused
    // command would leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(exported));
}

TEST(CliInit, RefusesWhatTheLoginScreenRefusesAndWritesNothing) {
    TempHome home;
    const std::string too_short = "Hlavní heslo by mělo mít alespoň 8 znaků.";
    const std::string whitespace = "Hlavní heslo nesmí začínat ani končit mezerou.";
    // Each row holds the password, its confirmation and the expected refusal. The rows fix the
    // order of the checks: length comes before outer whitespace, so the longer run of spaces
    // passes the first and fails the second. "heslo123" has exactly the 8 characters required, so
    // its rows fail for another reason. An empty confirmation and an absent one are told apart,
    // and a trailing space in the confirmation counts as a mismatch.
    const struct {
        std::vector<std::string> lines;
        std::string message;
    } cases[] = {
        {{"sedm777", "sedm777"}, too_short},
        {{"ěščřžýá", "ěščřžýá"}, too_short},  // 14 bytes, but 7 characters
        {{"       ", "       "}, too_short},  // 7 spaces: the length is tested first
        {{"         ", "         "}, whitespace},
        {{"heslo123 ", "heslo123 "}, whitespace},
        {{"\theslo123", "\theslo123"}, whitespace},
        {{"heslo123\u00A0", "heslo123\u00A0"}, whitespace},  // no-break space
        {{"\u2003heslo123", "\u2003heslo123"}, whitespace},  // em space
        {{"heslo123", ""}, "Zadej hlavní heslo ještě jednou pro potvrzení."},
        {{"heslo123", "heslo123 "}, "Zadaná hlavní hesla se neshodují. Kalvor nebyl vytvořen."},
        {{"heslo123", "Heslo123"}, "Zadaná hlavní hesla se neshodují. Kalvor nebyl vytvořen."},
        {{"heslo123"}, "Na vstupu chybí potvrzení hlavního hesla."},
        {{}, "Na vstupu chybí hlavní heslo."},
    };
    for (const auto& c : cases) {
        const CliResult r = run_cli_lines({"init"}, c.lines);
        const std::string shown = c.lines.empty() ? "(no input)" : c.lines[0];
        EXPECT_EQ(r.status, 1) << shown;
        // The whole of stderr is compared, not just its start: the arguments were correct, so no
        // usage text may follow the message, and the status is 1 instead of 2.
        EXPECT_EQ(r.err, c.message + "\n") << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    EXPECT_FALSE(std::filesystem::exists(APP_DIR()));
}

TEST(CliInit, CreatesAnEmptyVaultUnderThePasswordAsTypedAndNeverOverwritesIt) {
    TempHome home;
    // Line ends may be CR LF; only the line end is removed, the inner space stays.
    const CliResult made =
        run_cli({"init", "--password-stdin"}, std::string(MASTER) + "\r\n" + MASTER + "\r\n");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Kalvor byl vytvořen: " + VAULT_FILE().string() + "\n");
    EXPECT_EQ(made.err, "");
    const std::string created = vault_bytes();
    // The exact size of an empty vault is pinned, so a change in what init writes shows here even
    // when the file still unlocks.
    EXPECT_EQ(created.size(), 196u);
    struct stat st {};
    // Must succeed before the mode is compared, since st would otherwise still hold zeros.
    ASSERT_EQ(::stat(VAULT_FILE().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Vault vault;
    // MASTER is given here without any line end. Had the carriage return been kept by init, the
    // vault would be under a different password and this would throw.
    EXPECT_NO_THROW(vault.unlock(MASTER));
    EXPECT_TRUE(vault.entries.empty());

    // The second run uses another valid password, typed the same twice, so the only thing left to
    // refuse is the existing file. The byte comparison below shows that the refusal came without a
    // rewrite.
    const CliResult again = run_cli_lines({"init"}, {"jiné heslo 1", "jiné heslo 1"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "Kalvor už existuje: " + VAULT_FILE().string() + ". Příkaz init ho nepřepíše.\n");
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(vault_bytes(), created);
}

}  // namespace
}  // namespace kalvor::testing
