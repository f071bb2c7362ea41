// SPDX-License-Identifier: GPL-3.0-or-later
// The KeePass XML export, read back by the real KeePassXC.

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <variant>

#include "core/import/csv.hpp"
#include "core/tools/totp.hpp"
#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

using CliKeePass = CliVaultTest;

// An absolute path, used both to see whether the program can be executed and to run it, so PATH
// plays no part.
constexpr const char* KEEPASSXC_CLI = "/usr/bin/keepassxc-cli";
constexpr const char* KDBX_PASSWORD = "kdbx-heslo-123";

// The code a URI gives at a fixed time, or "-" when it gives none.
std::string code_of(std::string_view uri) {
    // Codes are compared instead of URI texts, because the same parameters can be spelled in
    // different ways. The time is fixed so that both sides fall in the same period: with 30
    // seconds it gives counter 56666666, with 60 seconds 28333333. "-" cannot be mistaken for a
    // code, which consists of digits.
    const auto parsed = parse_otpauth_uri(uri);
    const auto* p = std::get_if<TotpParameters>(&parsed);
    return p ? totp_code(*p, 1700000000) : "-";
}

// Every record arrives in KeePassXC: categories as groups, each field as stored, the one-time
// code in KeePassXC's own TOTP field giving the same codes.
TEST_F(CliKeePass, KeePassXcImportsEveryRecordWithEveryField) {
    // Skipping leaves the test at once, before any vault is written.
    if (::access(KEEPASSXC_CLI, X_OK) != 0) GTEST_SKIP() << "keepassxc-cli is not installed";
    // Each record strains one part of the format: XML markup characters in several fields, a
    // secret with spaces in it, a password of spaces alone, outer spaces and line breaks, letters
    // beyond ASCII, a counter-based URI, twins that differ only in category, and a URI with other
    // than default parameters.
    std::vector<PasswordEntry> records = {
        PasswordEntry(
            "Banka & <spol>", "jan", "p&<>\"'1", "https://ib.banka.cz/?a=1&b=2",
            "Záložní kódy v šuplíku.\notpauth://totp/Banka:jan?secret=GEZD GNBV GY3T QOJQ GEZD GNBV GY3T "
            "QOJQ&issuer=Banka",
            "Práce"),
        PasswordEntry("Bez adresy", "", "   ", "", "", "Oblíbené"),
        PasswordEntry("Mezery", "eva", "  leading and trailing  ", "https://m.cz",
                      "řádek 1\nřádek 2\n\todsazený"),
        PasswordEntry("Žluťoučký kůň", "ŠÁRKA", "😀 heslo", "https://ř.cz",
                      "otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQ&counter=1"),
        PasswordEntry("Dvojče", "u", "p4", "https://d.cz"),
        PasswordEntry("Dvojče", "u", "p4", "https://d.cz", "", "Práce"),
        PasswordEntry(
            "SHA-512", "u", "p5", "",
            "otpauth://totp/S:u?secret=" + std::string(64, 'A') + "&algorithm=SHA512&digits=8&period=60"),
    };
    {
        // The records are put straight into the vault, so no command line can alter them on the
        // way. The block ends this Vault before the program opens the same file.
        Vault vault;
        vault.unlock(MASTER);
        vault.entries = records;
        vault.save();
    }

    const auto xml = home.path() / "kalvor.xml";
    const CliResult written = run_cli_lines({"export-keepass", xml.string()}, {MASTER});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "Exportováno 7 záznamů do " + xml.string() + ".\n");
    EXPECT_TRUE(written.err.starts_with("Pozor: soubor obsahuje všechna hesla jako prostý text"))
        << written.err;
    struct stat st {};
    ASSERT_EQ(::stat(xml.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CliOptions keepassxc;
    // Makes the runner start KeePassXC's program in place of kalvor-cli.
    keepassxc.program = KEEPASSXC_CLI;
    const auto kdbx = home.path() / "new.kdbx";
    const std::string typed = std::string(KDBX_PASSWORD) + "\n";
    // The password is typed twice because a new database asks for it and then for its repetition;
    // opening it for the export below takes it once. The -t option sets a target decryption time
    // of 100 milliseconds, which keeps the test short.
    const CliResult imported =
        run_cli({"import", "-q", "-p", "-t", "100", xml.string(), kdbx.string()}, typed + typed, keepassxc);
    ASSERT_EQ(imported.status, 0) << imported.err;
    const CliResult exported = run_cli({"export", "-q", "-f", "csv", kdbx.string()}, typed, keepassxc);
    ASSERT_EQ(exported.status, 0) << exported.err;

    const CsvTable table = parse_csv_text(exported.out);
    // The rows are read by column number below, so another order or a new column has to stop the
    // test here.
    ASSERT_EQ(table.column_names,
              (std::vector<std::string>{"Group", "Title", "Username", "Password", "URL", "Notes", "TOTP",
                                        "Icon", "Last Modified", "Created"}));
    ASSERT_EQ(table.rows.size(), records.size()) << exported.out;
    // KeePassXC lists group by group; each record is found by its fields, each row used once.
    std::vector<bool> used(table.rows.size());
    for (const PasswordEntry& r : records) {
        SCOPED_TRACE(r.title + " / " + r.category);
        // The number of rows stands for "not found": it keeps the search going until the first
        // match and makes the ASSERT_LT below fail when there is none.
        std::size_t found = table.rows.size();
        for (std::size_t i = 0; i < table.rows.size() && found == table.rows.size(); ++i) {
            const auto& row = table.rows[i];
            // Categories lie under a common top group, so "Práce" comes back as "Kalvor/Práce".
            // The other fields must match exactly; a trimmed password or a changed line break
            // leaves the record unfound.
            if (!used[i] && row[0] == "Kalvor/" + r.category && row[1] == r.title && row[2] == r.username &&
                row[3] == r.password && row[4] == r.url && row[5] == r.note)
                found = i;
        }
        ASSERT_LT(found, table.rows.size()) << exported.out;
        used[found] = true;
        const auto uri = find_otpauth_uri(r.note);
        // A record without a URI expects "-", and an empty TOTP column gives the same, so a code
        // appearing from nowhere fails as well.
        const std::string expected = uri ? code_of(*uri) : "-";
        const std::string& totp = table.rows[found][6];
        EXPECT_EQ(totp.empty() ? "-" : code_of(totp), expected) << totp;
    }
}

}  // namespace
}  // namespace kalvor::testing
