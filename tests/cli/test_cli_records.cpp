// SPDX-License-Identifier: GPL-3.0-or-later
// Records through kalvor-cli: add, ls, show, rm, and the failures that must leave the vault as it was.

#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

using CliRecords = CliVaultTest;

// The record as the payload writes it; the test values need no escaping beyond tab and line feed.
std::string json_record(const PasswordEntry& e, const std::string& pad, bool with_password) {
    // Escapes just line feed and tab, byte by byte, so UTF-8 letters pass through unchanged. A
    // quote, a backslash or another control character would go in raw and make the expected text
    // invalid JSON, so test values must not contain them.
    const auto q = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
        return out + "\"";
    };
    // The result ends at the closing brace without a comma or line end; the caller adds those. The
    // pad is two spaces inside the array of `ls --json` and empty for the single object of `show
    // --json`.
    std::string out = pad + "{\n";
    out += pad + "  \"title\": " + q(e.title) + ",\n";
    out += pad + "  \"username\": " + q(e.username) + ",\n";
    // The expected output is compared as text, so both the field order and the absence of this
    // line without --reveal are part of what is checked.
    if (with_password) out += pad + "  \"password\": " + q(e.password) + ",\n";
    out += pad + "  \"url\": " + q(e.url) + ",\n";
    out += pad + "  \"note\": " + q(e.note) + ",\n";
    out += pad + "  \"category\": " + q(e.category) + ",\n";
    out += pad + "  \"id\": " + q(e.id) + "\n";
    return out + pad + "}";
}

TEST_F(CliRecords, AddListShowAndRemoveRoundTrip) {
    // Values are trimmed as the editor trims them, the password is kept exactly (without its CR LF),
    // and a category the program does not know becomes "Osobní".
    const CliResult first =
        run_cli({"add", "--password-stdin", "--title", " GitHub ", "--username", " me@example.com ",
                 "--url=\thttps://github.com ", "--note", "  první\ndruhá  ", "--category", "Nějaká"},
                std::string(MASTER) + "\n  heslo s mezerami \r\n");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.out.size(), 37u) << first.out;  // the new id and a line end
    // Dropping the line end leaves a bare id, which serves below both as a command argument and as
    // a piece of the expected output.
    const std::string id1 = first.out.substr(0, 36);
    // A tab inside a value would split the listing's columns: there it becomes a space.
    const CliResult second = run_cli_lines(
        {"add", "--title", "Banka", "--username", "jan\tnovák", "--category", " Práce "}, {MASTER, "b4nk"});
    ASSERT_EQ(second.status, 0) << second.err;
    const std::string id2 = second.out.substr(0, 36);
    EXPECT_EQ(first.err + second.err, "");

    // " GitHub " loses its outer spaces, the URL its leading tab and trailing space, and the note
    // its outer spaces but not the inner line feed. The password keeps two leading spaces and one
    // trailing space.
    const PasswordEntry a("GitHub", "me@example.com", "  heslo s mezerami ", "https://github.com",
                          "první\ndruhá", "Osobní", id1);
    // The tab stays in the stored username; only the plain listing shows a space in its place.
    const PasswordEntry b("Banka", "jan\tnovák", "b4nk", "", "", "Práce", id2);
    {
        // Reading through Vault checks what was stored apart from how `ls` and `show` print it.
        // The size is asserted first because indexing a shorter vector would be undefined.
        Vault vault;
        vault.unlock(MASTER);
        ASSERT_EQ(vault.entries.size(), 2u);
        EXPECT_EQ(vault.entries[0], a);
        EXPECT_EQ(vault.entries[1], b);
    }

    const CliResult listed = run_cli_lines({"ls"}, {MASTER});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The columns are id, title, username, URL and category. Banka has no URL, so two tabs stand
    // side by side and its category stays in the fifth column.
    EXPECT_EQ(listed.out, id1 + "\tGitHub\tme@example.com\thttps://github.com\tOsobní\n" + id2 +
                              "\tBanka\tjan novák\t\tPráce\n");

    const CliResult json = run_cli_lines({"ls", "--json"}, {MASTER});
    EXPECT_EQ(json.status, 0) << json.err;
    // JSON keeps the tab of "jan\tnovák" as an escape, unlike the plain listing, and the password
    // is left out until --reveal is given.
    EXPECT_EQ(json.out, "[\n" + json_record(a, "  ", false) + ",\n" + json_record(b, "  ", false) + "\n]\n");
    const CliResult revealed = run_cli_lines({"ls", "--json", "--reveal"}, {MASTER});
    EXPECT_EQ(revealed.out,
              "[\n" + json_record(a, "  ", true) + ",\n" + json_record(b, "  ", true) + "\n]\n");

    // The second line of the note is indented by two spaces. This tail is shared by both outputs
    // of `show`, since a revealed password is printed between the username and the URL.
    const std::string shown_tail =
        "url: https://github.com\nnote: první\n  druhá\ncategory: Osobní\nid: " + id1 + "\n";
    const CliResult shown = run_cli_lines({"show", id1}, {MASTER});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "title: GitHub\nusername: me@example.com\n" + shown_tail);
    const CliResult shown_revealed = run_cli_lines({"show", id1, "--reveal"}, {MASTER});
    // Of the three spaces after the colon, one is the separator and two belong to the password;
    // its trailing space comes before the line end.
    EXPECT_EQ(shown_revealed.out,
              "title: GitHub\nusername: me@example.com\npassword:   heslo s mezerami \n" + shown_tail);
    const CliResult shown_json = run_cli_lines({"show", "--json", id2}, {MASTER});
    EXPECT_EQ(shown_json.out, json_record(b, "", false) + "\n");
    const CliResult shown_json_revealed = run_cli_lines({"show", "--json", "--reveal", id2}, {MASTER});
    EXPECT_EQ(shown_json_revealed.out, json_record(b, "", true) + "\n");

    const CliResult removed = run_cli_lines({"rm", id1}, {MASTER});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Záznam byl smazán.\n");
    const CliResult after = run_cli_lines({"ls"}, {MASTER});
    EXPECT_EQ(after.out, id2 + "\tBanka\tjan novák\t\tPráce\n");
}

TEST_F(CliRecords, AddRefusesWhatTheEditorRefusesBeforeUnlocking) {
    // A Fernet token has a random IV, so even saving the same records again would change these
    // bytes.
    const std::string before = vault_bytes();
    // An empty line and an absent one are told apart: {MASTER, ""} gives an empty record password,
    // while {MASTER} ends the input before it and gets the message about missing input.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::string message;
    } cases[] = {
        {{"add", "--title", " \t "}, {MASTER, "heslo"}, "Vyplň název záznamu."},
        {{"add", "--title", "T"}, {MASTER, ""}, "Vyplň nebo vygeneruj heslo."},
        {{"add", "--title", "T"}, {MASTER}, "Na vstupu chybí heslo záznamu."},
        {{"add", "--title", "T"}, {}, "Na vstupu chybí hlavní heslo."},
    };
    for (const auto& c : cases) {
        const CliResult r = run_cli_lines(c.args, c.lines);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(vault_bytes(), before);
}

TEST_F(CliRecords, WrongPasswordAndUnknownIdFailWithTheVaultsMessageAndChangeNothing) {
    const std::string before = vault_bytes();
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::string message;
    } cases[] = {
        {{"add", "--title", "T"}, {"špatné heslo", "heslo"}, "Neplatné hlavní heslo nebo poškozený kalvor."},
        {{"show", "00000000-0000-4000-8000-000000000000"}, {MASTER}, "Záznam už neexistuje."},
        {{"rm", "00000000-0000-4000-8000-000000000000"}, {MASTER}, "Záznam už neexistuje."},
    };
    for (const auto& c : cases) {
        const CliResult r = run_cli_lines(c.args, c.lines);
        // The command name goes into the failure text because two of the cases expect the same
        // message.
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.message + "\n") << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
    EXPECT_EQ(vault_bytes(), before);
}

// Every secret-bearing field comes from standard input, after the master password: the record's
// password, the otpauth:// URI, and last the note, which runs to the end of the input.
TEST_F(CliRecords, SecretFieldsComeFromStandardInputAndEditChangesOnlyWhatIsGiven) {
    const std::string uri = "otpauth://totp/A?secret=JBFHX9CSUMMI2IFV";
    const CliResult added =
        run_cli_lines({"add", "--title", "Pošta", "--username", "jana", "--totp-stdin", "--note-stdin"},
                      {MASTER, "pw 1", " " + uri + " ", "  PIN: 1234", "", "konec", ""});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = added.out.substr(0, added.out.size() - 1);
    // Each call unlocks the vault file anew, so it sees what the last command saved. The record is
    // returned by value because the found pointer refers into a vault that ends with the call; an
    // id that is not found gives an empty record, which fails the comparison.
    const auto stored = [&id] {
        Vault vault;
        vault.unlock(MASTER);
        const PasswordEntry* e = vault.find_by_id(id);
        return e ? *e : PasswordEntry();
    };
    // The note lines "  PIN: 1234", "", "konec", "" are joined and trimmed to "PIN:
    // 1234\n\nkonec", then the trimmed URI follows on a line of its own, although it came before
    // the note on the input.
    PasswordEntry expected("Pošta", "jana", "pw 1", "", "PIN: 1234\n\nkonec\n" + uri, DEFAULT_CATEGORY, id);
    EXPECT_EQ(stored(), expected);

    const CliResult edited = run_cli_lines(
        {"edit", id, "--title", " Pošta 2 ", "--category", "Práce", "--new-password"}, {MASTER, "pw 2"});
    ASSERT_EQ(edited.status, 0) << edited.err;
    EXPECT_EQ(edited.out, "Záznam byl upraven.\n");
    // The expected record is carried from one edit to the next, so each comparison also shows that
    // earlier changes survived.
    expected.title = "Pošta 2";
    expected.category = "Práce";
    expected.password = "pw 2";
    EXPECT_EQ(stored(), expected) << "the username and the note stay";

    // A new URI takes the place of the old one in the note; a new note replaces the note.
    const std::string other = "otpauth://totp/B?secret=GEZDGNBVGY3TQOJQ";
    ASSERT_EQ(run_cli_lines({"edit", id, "--totp-stdin"}, {MASTER, other}).status, 0);
    expected.note = "PIN: 1234\n\nkonec\n" + other;
    EXPECT_EQ(stored(), expected);
    ASSERT_EQ(run_cli_lines({"edit", id, "--note-stdin"}, {MASTER, "jen poznámka"}).status, 0);
    // The URI was part of the note, so replacing the note removes it too.
    expected.note = "jen poznámka";
    EXPECT_EQ(stored(), expected);

    // Taken after the successful edits, so it covers just the refused commands below.
    const std::string before = vault_bytes();
    // In the fourth case neither "1" nor "!" belongs to the Base32 alphabet; in the fifth the
    // input is a URI of another scheme. Both end in the same message.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::string message;
    } refused[] = {
        {{"edit", id, "--title", " "}, {MASTER}, "Vyplň název záznamu."},
        {{"edit", id, "--new-password"}, {MASTER, ""}, "Vyplň nebo vygeneruj heslo."},
        {{"edit", id, "--totp-stdin"}, {MASTER}, "Na vstupu chybí URI otpauth://."},
        {{"edit", id, "--totp-stdin"}, {MASTER, "otpauth://totp/A?secret=1!"}, "Kód nelze vytvořit:"},
        {{"add", "--title", "T", "--totp-stdin"},
         {MASTER, "pw", "https://example.com"},
         "Kód nelze vytvořit:"},
        {{"edit", "00000000-0000-4000-8000-000000000000", "--url", "u"}, {MASTER}, "Záznam už neexistuje."},
    };
    for (const auto& c : refused) {
        const CliResult r = run_cli_lines(c.args, c.lines);
        EXPECT_EQ(r.status, 1) << c.message;
        // The message about the code ends in a colon with more text after it, so only the
        // beginning is compared.
        EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(vault_bytes(), before);
}

}  // namespace
}  // namespace kalvor::testing
