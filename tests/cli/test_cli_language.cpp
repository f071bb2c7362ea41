// SPDX-License-Identifier: GPL-3.0-or-later
// kalvor-cli speaks the saved language, or the system's while none is saved; its usage text and
// its check of the arguments come from one table of commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "core/app/settings.hpp"
#include "core/vault/paths.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

// LANG for the length of a test; the runner's Czech default comes back afterwards.
class SystemLanguage {
public:
    // Changes the test process's own environment, replacing any earlier value, for the programs it
    // starts afterwards.
    explicit SystemLanguage(const char* lang) { setenv("LANG", lang, 1); }
    // Sets a fixed value, not the one found at construction. Two objects must therefore not
    // overlap: the end of the inner one would switch the outer one's language off.
    ~SystemLanguage() { setenv("LANG", "C.UTF-8", 1); }
};

// The breached list's and the import's refusals name the file and the fault in the system's language.
TEST(CliLanguage, TheBreachedListAndTheImportRefuseInTheSystemsLanguage) {
    TempHome home;
    const CliResult made = run_cli_lines({"init"}, {MASTER, MASTER});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto list = home.path() / "pwned.txt";
    write_file(list, "not a hash line\n");
    {
        const SystemLanguage german("de_DE.UTF-8");
        // No input is given, so the list must be read and refused before the password is asked
        // for; otherwise the missing password would be the message.
        const CliResult malformed = run_cli({"check", "--password-stdin", "--breached", list.string()});
        EXPECT_EQ(malformed.status, 1);
        EXPECT_EQ(malformed.err,
                  "Die Liste der geleakten Passwörter hat eine Zeile, die nicht die Form "
                  "HASH:ANZAHL hat: " +
                      list.string() + ".\n");
    }
    // Created only after the German object's block has closed, since that object's destructor sets
    // LANG again.
    const SystemLanguage english("en_US.UTF-8");
    const auto missing = home.path() / "missing.csv";
    const CliResult unread = run_cli({"import-chrome", "--password-stdin", missing.string()});
    EXPECT_EQ(unread.status, 1);
    // Searched for inside stderr because the import puts its own heading before the reason. The
    // next check looks for the word that opens the Czech heading.
    EXPECT_NE(unread.err.find("The file cannot be read: " + missing.string() + " (the file does not exist)."),
              std::string::npos)
        << unread.err;
    EXPECT_EQ(unread.err.find("Soubor"), std::string::npos) << unread.err;
}

TEST(CliLanguage, TheSystemsLanguageWhileNoneIsSaved) {
    TempHome home;
    const SystemLanguage german("de_DE.UTF-8");
    const CliResult help = run_cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Aufruf: kalvor-cli BEFEHL [OPTIONEN]\n\nBefehle:\n")) << help.out;
    // The operand's name is translated along with the description. The probe includes the padding
    // between the two, so it depends on the column width as well.
    EXPECT_NE(help.out.find("  export-csv DATEI     schreibt den Tresor als CSV"), std::string::npos);

    const CliResult missing = run_cli_lines({"ls"}, {MASTER});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Es gibt keinen Tresor: " + VAULT_FILE().string() +
                               ". Einen neuen legst du mit kalvor-cli init an.\n");

    // "kurz" has 4 characters, half of what is required, and both lines agree, so only the length
    // can be refused.
    const CliResult short_password = run_cli_lines({"init"}, {"kurz", "kurz"});
    EXPECT_EQ(short_password.status, 1);
    EXPECT_EQ(short_password.err, "Das Master-Passwort sollte mindestens 8 Zeichen haben.\n");

    const CliResult made = run_cli_lines({"init"}, {MASTER, MASTER});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Der Tresor wurde angelegt: " + VAULT_FILE().string() + "\n");
    // Exactly one record is stored, so that the export below has to use the singular.
    const CliResult added = run_cli_lines({"add", "--title", "Pošta"}, {MASTER, "pw"});
    ASSERT_EQ(added.status, 0) << added.err;
    const auto exported = home.path() / "export.csv";
    const CliResult written = run_cli_lines({"export-csv", exported.string()}, {MASTER});
    EXPECT_EQ(written.out, "1 Eintrag nach " + exported.string() + " exportiert.\n");  // the singular
    EXPECT_TRUE(written.err.starts_with("Achtung: Die Datei enthält alle Passwörter als Klartext"));

    // The vault's own refusals too.
    const CliResult wrong = run_cli_lines({"ls"}, {"falsches Passwort"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "Ungültiges Master-Passwort oder beschädigter Tresor.\n");
    // The vault holds one record, and this id is not expected to be its own. Only the absence of
    // the Czech word for a record is checked, not the German wording.
    const CliResult gone = run_cli_lines({"rm", "a1b2c3d4"}, {MASTER});
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err.find("Záznam"), std::string::npos) << gone.err;

    const CliResult unknown = run_cli({"frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.starts_with("Unbekannter Befehl: frobnicate\n\nAufruf: kalvor-cli"))
        << unknown.err;
    EXPECT_EQ(unknown.out, "");
}

// The question and its answers are the language's own: "ja" says yes in German, "n" no.
TEST(CliLanguage, TheImportQuestionTakesTheLanguagesYes) {
    TempHome home;
    const SystemLanguage german("de_DE.UTF-8");
    ASSERT_EQ(run_cli_lines({"init"}, {MASTER, MASTER}).status, 0);
    const auto csv = home.path() / "chrome.csv";
    write_file(csv, "name,url,username,password\nGitHub,https://github.com,me,pw1\n");
    // Uses the singular for the file's one record, and the capital N marks "no" as the default
    // answer.
    const std::string question = "1 Eintrag aus Chrome importieren? [j/N] ";
    std::string screen;
    bool echo_restored = false;
    // Runs on a terminal and without --yes, so the question is actually put; with piped input the
    // command would refuse without asking.
    const CliResult declined =
        run_cli_on_terminal({"import-chrome", csv.string()},
                            {{"Master-Passwort: ", MASTER}, {question, "n", false}}, screen, echo_restored);
    EXPECT_EQ(declined.status, 1);
    EXPECT_TRUE(declined.err.ends_with("Der Import wurde abgebrochen, der Tresor blieb unverändert.\n"))
        << declined.err;
    // Expecting the same question again also shows that the declined run merged nothing, since the
    // record would by now be a duplicate. The capital in "Ja" checks that case does not matter.
    const CliResult accepted =
        run_cli_on_terminal({"import-chrome", csv.string()},
                            {{"Master-Passwort: ", MASTER}, {question, "Ja", false}}, screen, echo_restored);
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(accepted.out.starts_with("Neue Einträge: 1\n")) << accepted.out;
    EXPECT_TRUE(accepted.out.ends_with("\n1 Eintrag aus Chrome importiert.\n")) << accepted.out;
    EXPECT_TRUE(echo_restored);
}

TEST(CliLanguage, TheSavedLanguageWinsAndAnUnknownSystemOneIsCzech) {
    TempHome home;
    {
        // The program has no French texts to fall back on here: a system language it does not know
        // ends in Czech.
        const SystemLanguage french("fr_FR.UTF-8");
        const CliResult r = run_cli({"frobnicate"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("Neznámý příkaz: frobnicate\n\nPoužití: kalvor-cli")) << r.err;
    }
    const SystemLanguage german("de_DE.UTF-8");
    // LANG stays German while Spanish is saved, so Spanish output can only come from the settings
    // file.
    save_settings(DEFAULT_COLOR_SCHEME, "es");
    // The second run, with -h, happens only when the check fails, to show what was printed.
    EXPECT_TRUE(run_cli({"--help"}).out.starts_with("Uso: kalvor-cli ORDEN [OPCIONES]"))
        << run_cli({"-h"}).out;
    const CliResult r = run_cli({"ls", "--yes"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("La opción --yes solo vale para la orden import-chrome.\n\nUso:")) << r.err;
}

// Every command the usage text lists is one the check knows, and each takes only its own options:
// given an option of another command, it is refused naming the commands that take it.
TEST(CliLanguage, TheUsageTextAndTheArgumentCheckComeFromOneTable) {
    TempHome home;
    const CliResult help = run_cli({"--help"});
    // The inner search finds the heading of the command list, the outer one the first blank line
    // after it. Everything from there on, such as the options, is cut off; the lines before the
    // list are dropped by the loop.
    std::istringstream lines(help.out.substr(0, help.out.find("\n\n", help.out.find("Příkazy:"))));
    // Each command with an operand when its usage line begins with one (ID, SOUBOR, NÁZEV).
    std::vector<std::vector<std::string>> commands;
    for (std::string line; std::getline(lines, line);) {
        // A command's line has exactly two spaces before its name. Deeper indentation, or a
        // bracket in the name's place, marks the continuation of an earlier entry.
        if (!line.starts_with("  ") || line[2] == ' ' || line[2] == '[') continue;
        const std::size_t end = line.find(' ', 2);
        std::vector<std::string> args{line.substr(2, end - 2)};
        const std::size_t next = line.find_first_not_of(' ', end);
        // One space after the name means that an operand or option follows, more than one that the
        // description does. In "  show ID" the name ends at 6 and the next text starts at 7, so an
        // operand "x" is added; a bracket or dash there is an option and adds none. The tests
        // against npos come first because npos + 1 wraps round to 0.
        if (end != std::string::npos && next != std::string::npos && next == end + 1 && line[next] != '[' &&
            line[next] != '-')
            args.emplace_back("x");
        commands.push_back(args);
    }
    // Guards the parsing itself: with no command found, the loop below would pass without checking
    // anything. A new command in the usage text changes this number.
    EXPECT_EQ(commands.size(), 15u) << help.out;
    // Taken by copy, because the option is appended to the arguments.
    for (std::vector<std::string> args : commands) {
        const std::string command = args[0];
        args.insert(args.end(), {"--breached", "list.txt"});
        const CliResult r = run_cli(args);
        EXPECT_EQ(r.status, 2) << command;
        // The option belongs to check, so there the arguments pass and the run stops at the next
        // hurdle, a standard input that is not a terminal. That also gives status 2, which is why
        // only the message tells the two outcomes apart.
        if (command == "check")
            EXPECT_TRUE(r.err.starts_with("Standardní vstup není terminál.")) << r.err;
        else
            EXPECT_TRUE(r.err.starts_with("Volba --breached patří jen k příkazu check.\n"))
                << command << ": " << r.err;
    }
    // The same rule for options owned by other commands. The message names each command that takes
    // the option, and one message covers a whole group, as for --category here.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"check", "--reveal"}, "Volby --json a --reveal patří jen k příkazům ls a show."},
        {{"merge", "--yes"}, "Volba --yes patří jen k příkazu import-chrome."},
        {{"show", "id", "--new-password"}, "Volba --new-password patří jen k příkazu edit."},
        {{"totp", "id", "--category", "Práce"},
         "Volby --title, --username, --url, --note, --category, --note-stdin a --totp-stdin patří jen k "
         "příkazům add a edit."},
    };
    for (const auto& c : refused) {
        const CliResult r = run_cli(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_TRUE(r.err.starts_with(c.message + "\n\nPoužití:")) << r.err;
    }
}

}  // namespace
}  // namespace kalvor::testing
