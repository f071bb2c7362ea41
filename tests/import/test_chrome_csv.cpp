// SPDX-License-Identifier: GPL-3.0-or-later
// Building records from a Chrome password export, and the export in the same layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/import/chrome_csv.hpp"
#include "import/utf16.hpp"
#include "support/temp_home.hpp"

namespace kalvor {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

const std::filesystem::path DATA = std::filesystem::path(KALVOR_TEST_DATA_DIR) / "import";

// Writes the bytes as a file in the temporary home and reads it against the vault's records.
ChromeImport import_bytes(const std::string& bytes, const std::vector<PasswordEntry>& vault = {}) {
    // The bytes go through a real file so that the encoding is detected too, which tests calling
    // chrome_import_from_table with parsed text leave out. The result is complete before home goes
    // out of scope.
    testing::TempHome home;
    const auto file = home.path() / "export.csv";
    testing::write_file(file, bytes);
    return read_chrome_csv(file, vault);
}

TEST(ChromeImport, CurrentChromeExportWithNotes) {
    const ChromeImport result = read_chrome_csv(DATA / "chrome_export.csv", {});
    EXPECT_EQ(result.skipped, 0u);
    EXPECT_EQ(result.duplicates, 0u);
    ASSERT_EQ(result.entries.size(), 2u);

    const PasswordEntry& first = result.entries[0];
    EXPECT_EQ(first.title, "example.com");
    EXPECT_EQ(first.url, "https://example.com/login");
    EXPECT_EQ(first.username, "jan.novak@example.com");
    EXPECT_EQ(first.password, "Heslo123!");
    EXPECT_EQ(first.note, "Importováno z Chrome.");
    EXPECT_EQ(first.category, "Osobní");

    const PasswordEntry& second = result.entries[1];
    EXPECT_EQ(second.title, "banka.cz");
    EXPECT_EQ(second.password, "pa,ss\"word");
    // A note from the file follows the import marker after one blank line. The row above without a
    // note of its own has the marker alone.
    EXPECT_EQ(second.note, "Importováno z Chrome.\n\nPrvní řádek\nDruhý řádek");

    // The CSV layout has no id column, so ids are made during the import. Only their length and
    // that they differ can be checked.
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_NE(first.id, second.id);
}

// A missing note column is not an error: the record gets the marker alone, as it does for an empty
// note.
TEST(ChromeImport, OlderExportWithoutNoteColumn) {
    const ChromeImport result = read_chrome_csv(DATA / "chrome_export_legacy.csv", {});
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].title, "example.com");
    EXPECT_EQ(result.entries[0].password, "Heslo123!");
    EXPECT_EQ(result.entries[0].note, "Importováno z Chrome.");
}

// Header names are compared trimmed and in lower case, and each field has several accepted names
// in a fixed order of preference. That order decides, not the order of the columns: with the
// header title,name,url,origin_url,password and the row T,N,U,O,P the title is N and the URL is U.
// A field with no column at all, like the user name there, stays empty.
TEST(ChromeImport, ColumnsAreFoundByAnyOfTheirNames) {
    struct Case {
        const char* name;
        std::string csv;
        std::string title, url, username, password, note;
    };
    const std::string marker = IMPORT_NOTE;
    // Preference is settled per row: an empty value under the preferred name lets the next name
    // supply it, so an empty username gives way to uv from username_value. When two columns have
    // the same name after trimming, as "URL" and "url " do, the later one counts. Trimming takes
    // line breaks off the ends of a note but leaves those inside, so the quoted note with a and b
    // becomes "a\r\n b".
    const Case cases[] = {
        {"any case, surrounding spaces", "  NAME ,\tUrl , UserName ,PassWord \r\nN,U,us,P\r\n", "N", "U",
         "us", "P", marker},
        {"alternative names", "title,origin_url,login,password_value\r\nN,U,us,P\r\n", "N", "U", "us", "P",
         marker},
        {"Czech names, Unicode lower-casing", "NÁZEV,Origin URL,user,HESLO,Poznámka\r\nN,U,us,P,text\r\n",
         "N", "U", "us", "P", marker + "\n\ntext"},
        {"Unicode spaces around a name", "\u00A0name\u3000,url,username,password\r\nN,U,us,P\r\n", "N", "U",
         "us", "P", marker},
        {"preferred name wins", "title,name,url,origin_url,password\r\nT,N,U,O,P\r\n", "N", "U", "", "P",
         marker},
        {"two names equal after trimming and lower-casing: the later column is read",
         "name,URL,username,password,url \r\nN,first,us,P,second\r\n", "N", "second", "us", "P", marker},
        {"an empty preferred column does not stop the search",
         "name,title,url,username,username_value,password\r\n,T,U,,uv,P\r\n", "T", "U", "uv", "P", marker},
        {"empty name takes the URL", "name,url,username,password\r\n,https://x.cz,us,P\r\n", "https://x.cz",
         "https://x.cz", "us", "P", marker},
        {"every value trimmed but the password, which is kept exactly",
         "name,url,username,password,note\r\n  N , U ,\u00A0us\t,  P w  ,\"\r\n  a\r\n b \r\n\"\r\n", "N",
         "U", "us", "  P w  ", marker + "\n\na\r\n b"},
        {"a password of spaces is a password", "name,url,username,password\r\nN,U,us,   \r\n", "N", "U", "us",
         "   ", marker},
        {"an empty note leaves the marker alone", "name,url,username,password,note\r\nN,U,us,P,   \r\n", "N",
         "U", "us", "P", marker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is parsed directly and the vault is empty, so only the column lookup and the
        // cleaning of values are at work here.
        const ChromeImport result = chrome_import_from_table(parse_csv_text(c.csv), {});
        // A failed ASSERT leaves the whole test, not just this case. It has to come before
        // entries[0], which does not exist when the row was skipped.
        ASSERT_EQ(result.entries.size(), 1u);
        const PasswordEntry& entry = result.entries[0];
        EXPECT_EQ(entry.title, c.title);
        EXPECT_EQ(entry.url, c.url);
        EXPECT_EQ(entry.username, c.username);
        EXPECT_EQ(entry.password, c.password);
        EXPECT_EQ(entry.note, c.note);
        // None of the headers above has a category column, so every record gets the default
        // category.
        EXPECT_EQ(entry.category, "Osobní");
    }
}

// A row needs a URL and a password to become a record; a missing user name is accepted, and fields
// beyond the header are ignored. In the first case eight lines follow the header, one of them
// empty: two become records and five are counted as skipped, so one line counts as neither.
TEST(ChromeImport, CountsSkippedAndDuplicateRows) {
    struct Case {
        const char* name;
        std::string csv;
        // Titles in file order, which also shows which of several equal rows is kept: the first,
        // so "a" stays and the later "A " is dropped.
        std::vector<std::string> titles;
        std::size_t skipped, duplicates;
    };
    // In the repeated login, row 2 equals row 1 once trimmed and lower-cased, row 3 has the
    // password P instead of p and is a new record, and row 4 repeats row 1: two records, two
    // duplicates. The last case guards against comparing fields joined together, where "ab","c"
    // and "a","bc" would look the same.
    const Case cases[] = {
        {"incomplete rows",
         "name,url,username,password\r\n"
         "a,https://a.cz,u,p1\r\n"
         "no url,,u,p2\r\n"
         "no password,https://c.cz,u,\r\n"
         ",,,\r\n"
         "\r\n"
         "   ,   , ,\u3000\r\n"
         "short row,https://d.cz\r\n"
         "e,https://e.cz,u,p5,extra,fields\r\n",
         {"a", "e"},
         5,
         0},
        {"empty first line: no column names",
         "\r\nname,url,username,password\r\nx,https://x.cz,u,p\r\n",
         {},
         2,
         0},
        {"empty file", "", {}, 0, 0},
        {"header only", "name,url,username,password,note\r\n", {}, 0, 0},
        {"the same login again in the file",
         "name,url,username,password\r\n"
         "a,https://a.cz,u,p\r\n"
         "A , HTTPS://A.CZ ,U,p\r\n"
         "a,https://a.cz,u,P\r\n"
         "a,https://a.cz,u,p\r\n",
         {"a", "a"},
         0,
         2},
        {"rows that differ only in the user name",
         "name,url,username,password\r\n"
         "a,https://a.cz,jan,p\r\n"
         "a,https://a.cz,jana,p\r\n"
         "a,https://a.cz,,p\r\n",
         {"a", "a", "a"},
         0,
         0},
        {"text moved from one field into the next",
         "name,url,username,password\r\n"
         "ab,c,u,p\r\n"
         "a,bc,u,p\r\n"
         "t,https://t.cz,ab,c\r\n"
         "t,https://t.cz,a,bc\r\n"
         "t,https://t.cza,b,c\r\n",
         {"ab", "a", "t", "t", "t"},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vault is left empty, so a duplicate counted here can only come from an earlier row
        // of the same file.
        const ChromeImport result = import_bytes(c.csv);
        std::vector<std::string> titles;
        for (const PasswordEntry& entry : result.entries) titles.push_back(entry.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_EQ(result.duplicates, c.duplicates);
    }
}

// Title, URL and user name are compared trimmed and without regard to Unicode case, on the stored
// side as well as in the row. The password must match exactly, spaces and case included. An empty
// title takes the URL before the comparison, so such a row still matches a record whose title is
// its URL.
TEST(ChromeImport, DuplicatesOfVaultRecords) {
    struct Case {
        const char* name;
        PasswordEntry stored;
        std::string row;  // name,url,username,password
        bool duplicate;
    };
    // The constructor takes title, user name, password, URL, while a row is name, URL, user name,
    // password. Mixing up the two orders in a new case makes it compare the wrong fields.
    const PasswordEntry github("GitHub", "Jan.Novak@example.com", "Tajne-Heslo1", "https://github.com/login");
    const Case cases[] = {
        {"identical", github, "GitHub,https://github.com/login,Jan.Novak@example.com,Tajne-Heslo1", true},
        {"case of title, URL and user name", github,
         "GITHUB,HTTPS://GitHub.com/LOGIN,jan.novak@EXAMPLE.COM,Tajne-Heslo1", true},
        {"spaces around title, URL and user name", github,
         " GitHub ,  https://github.com/login\t, Jan.Novak@example.com ,Tajne-Heslo1", true},
        {"spaces around the password make another password", github,
         "GitHub,https://github.com/login,Jan.Novak@example.com, Tajne-Heslo1 ", false},
        {"spaces around the stored title and user name",
         PasswordEntry("  GitHub ", " Jan.Novak@example.com", "Tajne-Heslo1", " https://github.com/login "),
         "GitHub,https://github.com/login,Jan.Novak@example.com,Tajne-Heslo1", true},
        {"Unicode case", PasswordEntry("Žluťoučký Účet", "Šárka", "p", "https://ř.cz"),
         "ŽLUŤOUČKÝ účet,HTTPS://Ř.CZ,šÁRKA,p", true},
        {"title taken from the URL", PasswordEntry("https://x.cz", "u", "p", "https://x.cz"),
         ",https://x.cz,u,p", true},
        {"password differs in case only", github,
         "GitHub,https://github.com/login,Jan.Novak@example.com,tajne-heslo1", false},
        {"title changed since the export", github,
         "GitHub práce,https://github.com/login,Jan.Novak@example.com,Tajne-Heslo1", false},
        {"stored password with spaces matches the same spaces",
         PasswordEntry("T", "u", " p ", "https://x.cz"), "T,https://x.cz,u, p ", true},
        {"stored password with spaces is not the trimmed one", PasswordEntry("T", "u", " p ", "https://x.cz"),
         "T,https://x.cz,u,p", false},
        {"another user name on the same site", github,
         "GitHub,https://github.com/login,Petr.Novak@example.com,Tajne-Heslo1", false},
        {"no user name against a stored one", github, "GitHub,https://github.com/login,,Tajne-Heslo1", false},
        {"end of the title moved into the URL", PasswordEntry("ab", "u", "p", "c"), "a,bc,u,p", false},
        {"end of the URL moved into the user name", PasswordEntry("t", "ab", "p", "https://t.cz"),
         "t,https://t.czab,,p", false},
        {"end of the user name moved into the password", PasswordEntry("t", "ab", "c", "https://t.cz"),
         "t,https://t.cz,a,bc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChromeImport result = chrome_import_from_table(
            parse_csv_text("name,url,username,password\r\n" + c.row + "\r\n"), {c.stored});
        EXPECT_EQ(result.duplicates, c.duplicate ? 1u : 0u);
        EXPECT_EQ(result.entries.size(), c.duplicate ? 0u : 1u);
        // Without this check a row dropped as incomplete could be mistaken for one that was
        // compared with the vault.
        EXPECT_EQ(result.skipped, 0u);
    }
}

TEST(ChromeImport, EncodingsOfTheFile) {
    // Source for the two UTF-16 cases; the 8-bit cases below spell out the same text, so every
    // encoding must give the same record.
    const std::u16string text =
        u"name,url,username,password\r\nPříliš žluťoučký kůň,https://kun.cz,uživatel,heslo\r\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The flag given to utf16 selects big-endian order. The Windows-1250 bytes are not valid UTF-8
    // (0xF8 cannot occur there), which rules that reading out. A hex escape takes in every hex
    // digit after it, so when editing these strings keep a letter from a to f or a digit from
    // following one directly.
    const Case cases[] = {
        {"UTF-8", "name,url,username,password\r\nPříliš žluťoučký kůň,https://kun.cz,uživatel,heslo\r\n"},
        {"UTF-8 with mark",
         "\xEF\xBB\xBFname,url,username,password\r\nPříliš žluťoučký kůň,https://kun.cz,uživatel,heslo\r\n"},
        {"UTF-16 LE", utf16(text, false)},
        {"UTF-16 BE", utf16(text, true)},
        {"Windows-1250",
         "name,url,username,password\r\nP\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD "
         "k\xF9\xF2,https://kun.cz,u\x9Eivatel,heslo\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChromeImport result = import_bytes(c.bytes);
        ASSERT_EQ(result.entries.size(), 1u);
        EXPECT_EQ(result.entries[0].title, "Příliš žluťoučký kůň");
        EXPECT_EQ(result.entries[0].username, "uživatel");
    }
}

TEST(ChromeImport, Utf16WithoutMarkIsReadAsWindows1250) {
    // The names carry zero characters between the letters, and every CR LF leaves a row of one zero.
    const ChromeImport result =
        import_bytes(utf16(u"name,url,username,password\r\nN,https://x.cz,u,p\r\n", false, false));
    // Each character is a letter byte and a zero, so no column name matches. CR and LF are
    // separated by a zero and each ends a row: after the header come a lone zero, the data row,
    // another lone zero, and the zero left after the last LF. That makes the 4 skipped rows.
    EXPECT_TRUE(result.entries.empty());
    EXPECT_EQ(result.skipped, 4u);

    // U+2190 is the bytes 90 21, and 0x90 has no character in Windows-1250.
    try {
        // A lone 0x90 is not valid UTF-8 either, so no encoding is left and the import must throw
        // instead of replacing the character.
        import_bytes(utf16(u"name,url,username,password\r\nN,https://x.cz,u,p←\r\n", false, false));
        // Reached only when nothing was thrown; without it the test would pass on a successful
        // read.
        FAIL() << "read";
    } catch (const CsvDecodeError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Windows-1250"));
        EXPECT_THAT(error.what(), HasSubstr("0x90"));
    }
}

TEST(ChromeImport, ReadingErrorsPassThrough) {
    testing::TempHome home;
    EXPECT_THROW(read_chrome_csv(home.path() / "missing.csv", {}), CsvFileError);
    // The note is one character over the limit, so this pins the refusal of an oversized field,
    // with an error type distinct from the one for a missing file.
    EXPECT_THROW(import_bytes("name,url,username,password,note\r\nN,https://x.cz,u,p," +
                              std::string(CSV_FIELD_LIMIT + 1, 'n') + "\r\n"),
                 CsvFormatError);
}

// An empty vault still gives the header line. Values with a comma, a quote, a line break or spaces
// at the ends are quoted, with inner quotes doubled, so pa"ss,word is written as "pa""ss,word".
TEST(ChromeExport, WritesChromesLayoutWithTheCategory) {
    EXPECT_EQ(write_chrome_csv({}), "name,url,username,password,note,category\r\n");
    const std::vector<PasswordEntry> vault = {
        PasswordEntry("Banka, a.s.", "jan", "pa\"ss,word", "https://banka.cz", "řádek 1\r\nřádek 2", "Práce"),
        PasswordEntry("Pošta", "", " x ", "https://posta.cz", "Importováno z Chrome."),
    };
    EXPECT_EQ(write_chrome_csv(vault),
              "name,url,username,password,note,category\r\n"
              "\"Banka, a.s.\",https://banka.cz,jan,\"pa\"\"ss,word\",\"řádek 1\r\nřádek 2\",Práce\r\n"
              "Pošta,https://posta.cz,,\" x \",Importováno z Chrome.,Osobní\r\n");
}

// Records as the editor and `add` make them, the awkward ones included: the export read back into an
// empty vault gives each of them field for field, and into the same vault only duplicates.
TEST(ChromeExport, TheExportComesBackWhole) {
    // The first and fourth records have no URL, and several have no note. They must come back all
    // the same, neither skipped nor given the import marker, unlike rows of a file without the
    // category column. The twins at the end differ only in category, which does not count in the
    // comparison.
    const std::vector<PasswordEntry> vault = {
        PasswordEntry("Bez adresy", "jan", "p1"),
        PasswordEntry("Jen mezery", "jan", "   ", "https://m.cz"),
        PasswordEntry("Mezery kolem", "jan", "  leading and trailing  ", "https://m.cz", "", "Oblíbené"),
        PasswordEntry("Práce", "", "p2", "", "", "Práce"),
        PasswordEntry("Jako import", "u", "p3", "https://i.cz", "Importováno z Chrome."),
        PasswordEntry("Import s poznámkou", "u", "p3", "https://i.cz", "Importováno z Chrome.\n\nvlastní"),
        PasswordEntry("\"Citace\", a čárka", "Uživatel", "p\r\nq\"", "https://c.cz?a=1,2", "a\rb\n\"c\"",
                      "Práce"),
        PasswordEntry("Žluťoučký kůň", "ŠÁRKA", "😀", "https://ř.cz", "řádek\nřádek", "Oblíbené"),
        PasswordEntry("Dvojče", "u", "p4", "https://d.cz"),
        PasswordEntry("Dvojče", "u", "p4", "https://d.cz", "", "Práce"),
    };
    testing::TempHome home;
    const auto file = home.path() / "export.csv";
    testing::write_file(file, write_chrome_csv(vault));

    const ChromeImport fresh = read_chrome_csv(file, {});
    // The two equal logins stay one record, as two equal rows of any file do.
    ASSERT_EQ(fresh.entries.size(), vault.size() - 1);
    EXPECT_EQ(fresh.skipped, 0u);
    EXPECT_EQ(fresh.duplicates, 1u);
    // Indexes of both lists agree only because the dropped twin is the last record of the vault; a
    // new record belongs before the twins. The ninth comparison also shows that the first twin is
    // the one kept.
    for (std::size_t i = 0; i < fresh.entries.size(); ++i) {
        PasswordEntry back = fresh.entries[i];
        // The export carries no ids and the import makes new ones, so the id is copied over before
        // whole records are compared.
        back.id = vault[i].id;
        EXPECT_EQ(back, vault[i]) << vault[i].title;
    }

    const ChromeImport again = read_chrome_csv(file, vault);
    EXPECT_TRUE(again.entries.empty());
    EXPECT_EQ(again.skipped, 0u);
    // All ten rows match a stored record, the second twin included, so importing one's own export
    // into the same vault adds nothing.
    EXPECT_EQ(again.duplicates, vault.size());
}

}  // namespace
}  // namespace kalvor
