// SPDX-License-Identifier: GPL-3.0-or-later
// The Chrome import and the CSV export through kalvor-cli.

#include <sys/stat.h>

#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

using CliImport = CliVaultTest;

// The three numbers share a type, so a swapped order compiles: it is new, skipped, duplicates.
// Zero counts are printed too, and the text ends in a line break so that a test can append the
// program's closing sentence.
std::string counts(std::size_t fresh, std::size_t skipped, std::size_t duplicates) {
    return "Nové záznamy: " + std::to_string(fresh) +
           "\nPřeskočeno bez hesla nebo URL: " + std::to_string(skipped) +
           "\nPřeskočeno jako duplicita: " + std::to_string(duplicates) + "\n";
}

// Gives only the permission bits, without the file type. A file that cannot be examined yields 0,
// which then fails a comparison with 0600.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(CliImport, MergesOnlyWhenConfirmedAndAnExportReimportsAsDuplicates) {
    const auto csv = home.path() / "Chrome Passwords.csv";
    // Of the four records, the first GitHub row is new, the second row lacks a password, the third
    // repeats the first, and the last lacks only a name, which does not disqualify it. That makes
    // counts(2, 1, 1).
    write_file(csv,
               "name,url,username,password\n"
               "GitHub,https://github.com,me,pw1\n"
               "Bez hesla,https://x.example,me,\n"
               "GitHub,https://github.com,me,pw1\n"
               ",https://banka.cz,jan,pw2\n");
    const std::string before = vault_bytes();

    // Without --yes and without a terminal to ask on, the counts are shown and nothing is merged.
    const CliResult unconfirmed = run_cli_lines({"import-chrome", csv.string()}, {MASTER});
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_EQ(unconfirmed.out, counts(2, 1, 1));
    EXPECT_EQ(unconfirmed.err,
              "Import nebyl potvrzen, kalvor zůstal beze změny. Ve skriptu přidej volbu --yes.\n");
    EXPECT_EQ(vault_bytes(), before);

    const CliResult merged = run_cli_lines({"import-chrome", "--yes", csv.string()}, {MASTER});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, counts(2, 1, 1) + "Importovány 2 záznamy z Chrome.\n");
    EXPECT_EQ(merged.err, "");
    {
        Vault vault;
        vault.unlock(MASTER);
        // Stops the test on a wrong count, because the checks below index both records.
        ASSERT_EQ(vault.entries.size(), 2u);
        EXPECT_EQ(vault.entries[0].title, "GitHub");
        EXPECT_EQ(vault.entries[1].title, "https://banka.cz");  // no name: the URL stands in
        EXPECT_EQ(vault.entries[1].password, "pw2");
        EXPECT_EQ(vault.entries[1].category, "Osobní");
    }

    // The export replaces an existing file and leaves it readable by the user alone.
    const auto exported = home.path() / "export.csv";
    // The file exists beforehand with mode 0644, so the 0600 expected later cannot be a leftover:
    // the export has to narrow the mode of a file it replaces.
    write_file(exported, "old content\n");
    ::chmod(exported.c_str(), 0644);
    const CliResult written = run_cli_lines({"export-csv", exported.string()}, {MASTER});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "Exportovány 2 záznamy do " + exported.string() + ".\n");
    EXPECT_EQ(mode_of(exported), 0600u);
    const std::string text = read_file(exported);
    // The first four columns carry the same names as the Chrome file above, which lets the import
    // below read this export back; note and category follow them.
    EXPECT_TRUE(text.starts_with("name,url,username,password,note,category\r\n")) << text;
    EXPECT_NE(text.find("GitHub,https://github.com,me,pw1"), std::string::npos) << text;

    // Taken after the merge, as the reference for the second import: both exported records are
    // already in the vault, so nothing is new and the file must stay byte for byte the same.
    const std::string merged_bytes = vault_bytes();
    const CliResult again = run_cli_lines({"import-chrome", "--yes", exported.string()}, {MASTER});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, counts(0, 0, 2) + "V souboru nebyly nalezeny žádné nové záznamy s heslem.\n");
    EXPECT_EQ(vault_bytes(), merged_bytes);
}

TEST_F(CliImport, AnUnreadableFileFailsBeforeThePasswordIsAskedFor) {
    const std::string before = vault_bytes();
    // No input at all: had the password been read first, the input would have run short.
    const CliResult r =
        run_cli({"import-chrome", "--password-stdin", (home.path() / "missing.csv").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Soubor se nepodařilo načíst jako CSV export z Chrome.\n\n")) << r.err;
    // The heading, an empty reason and the final line break would have exactly this length. Being
    // longer shows that an actual reason follows the heading.
    EXPECT_GT(r.err.size(),
              std::string("Soubor se nepodařilo načíst jako CSV export z Chrome.\n\n\n").size());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(vault_bytes(), before);
}

TEST_F(CliImport, ExportToAPlaceThatCannotBeWrittenFailsAndLeavesNoFile) {
    // The parent directory is missing, so the file cannot be created. The last check makes sure
    // the program does not create that directory itself.
    const auto target = home.path() / "no such dir" / "export.csv";
    const CliResult r = run_cli_lines({"export-csv", target.string()}, {MASTER});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Soubor nelze zapsat: " + target.string())) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
}

}  // namespace
}  // namespace kalvor::testing
