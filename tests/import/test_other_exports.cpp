// SPDX-License-Identifier: GPL-3.0-or-later
// The exports of other password managers, read by the same import as Chrome's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/import/chrome_csv.hpp"

namespace kalvor {
namespace {

const std::filesystem::path DATA = std::filesystem::path(KALVOR_TEST_DATA_DIR) / "import";

struct Expected {
    std::string title, url, username, password, category, note;
};

// One small file per exporter, its header in the exporter's own column order: a login with a URL,
// its one-time code and a folder or group named like a category; a login without a URL in a folder
// of its own; and what the exporter has besides logins.
TEST(OtherExports, EveryLoginArrivesWithItsCodeAndFolder) {
    struct Case {
        const char* file;
        std::vector<Expected> entries;
        std::size_t skipped = 0, notes = 0, cards = 0, with_totp = 0, steam = 0;
    };
    const std::string marker = IMPORT_NOTE;
    const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const Case cases[] = {
        {"bitwarden_export.csv",
         {{"Banka", "https://ib.banka.cz/", "jan.novak", "Bw,pass\"1", "Práce",
           marker + "\notpauth://totp/Banka:jan?secret=" + secret + "\n\nKód od IT"},
          // A bare secret becomes a URI named after the record; the password keeps its spaces.
          {"Wi-Fi doma", "", "", "  Bw wifi  ", "Osobní",
           "Složka: Banky\n" + marker +
               "\notpauth://totp/Wi-Fi%20doma:?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Wi-Fi%20doma"},
          {"Steam", "https://store.steampowered.com", "hráč", "Bw-steam3", "Osobní",
           marker + "\nsteam://ABCDEFGHIJKLMNOP"}},
         0,
         1,
         1,
         2,
         1},
        // Firefox has no title: the URL is the title, else the user name.
        {"firefox_export.csv",
         {{"https://posta.cz", "https://posta.cz", "jan@posta.cz", "Ff-pass2", "Osobní", marker},
          {"router", "", "router", "Ff-router", "Osobní", marker}}},
        {"keepassxc_export.csv",
         {{"Git", "https://git.example.com", "jan", "Kp-pass3", "Práce",
           marker + "\notpauth://totp/Git:jan?secret=" + secret + "&period=30&digits=6&issuer=Git" +
               "\n\nKlíč SSH zvlášť."},
          {"Wi-Fi", "", "", "Kp \"wifi\"", "Osobní",
           "Složka: Domácnost\n" + marker + "\n\nHeslo routeru\nna štítku"},
          // An entry of the root group is in no folder.
          {"Nahoře", "https://nahore.cz", "jan", "Kp-top", "Osobní", marker}},
         0,
         0,
         0,
         1},
        {"1password_export.csv",
         {{"Obchod", "https://obchod.cz", "jan@obchod.cz", "Op-pass4", "Osobní",
           marker + "\notpauth://totp/Obchod:jan%40obchod.cz?secret=" + secret + "&issuer=Obchod" +
               "\n\nVěrnostní karta 123"},
          {"Trezor v kanceláři", "", "", "Op-safe5", "Osobní", marker + "\n\nkód ke dveřím"}},
         0,
         0,
         0,
         1},
        {"safari_export.csv",
         {{"knihovna.cz (jan)", "https://knihovna.cz/", "jan", "Sf-pass5", "Osobní",
           marker + "\notpauth://totp/knihovna.cz:jan?secret=" + secret},
          {"Kód k bráně", "", "", "Sf-gate6", "Osobní", marker}},
         0,
         0,
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ChromeImport result = read_chrome_csv(DATA / c.file, {});
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_EQ(result.skipped_notes, c.notes);
        EXPECT_EQ(result.skipped_cards, c.cards);
        EXPECT_EQ(result.with_totp, c.with_totp);
        EXPECT_EQ(result.steam, c.steam);
        ASSERT_EQ(result.entries.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const PasswordEntry& entry = result.entries[i];
            const Expected& e = c.entries[i];
            EXPECT_EQ(entry.title, e.title);
            EXPECT_EQ(entry.url, e.url);
            EXPECT_EQ(entry.username, e.username);
            EXPECT_EQ(entry.password, e.password);
            EXPECT_EQ(entry.category, e.category) << e.title;
            EXPECT_EQ(entry.note, e.note);
        }
    }
}

// Folders named like a category in any of the five languages, in any letter case, are that category.
TEST(OtherExports, FolderNamesInEveryLanguageAreCategories) {
    const std::pair<const char*, const char*> cases[] = {
        {"Oblíbené", "Oblíbené"},  {"obľúbené", "Oblíbené"},  {"FAVORITES", "Oblíbené"},
        {"Favoritos", "Oblíbené"}, {"Favoriten", "Oblíbené"}, {"práce", "Práce"},
        {"Práca", "Práce"},        {"Work", "Práce"},         {"Trabajo", "Práce"},
        {"ARBEIT", "Práce"},       {"Osobní", "Osobní"},      {"Osobné", "Osobní"},
        {"personal", "Osobní"},    {"Privat", "Osobní"},
    };
    for (const auto& [folder, category] : cases) EXPECT_EQ(category_of_folder(folder), category) << folder;
    EXPECT_EQ(category_of_folder("Banky"), std::nullopt);
    EXPECT_EQ(category_of_folder(""), std::nullopt);
}

// Chrome's export and files with only the columns Chrome's readers know keep the rule that a login
// has a URL; Kalvor's own header keeps URL-less records and their categories.
TEST(OtherExports, OnlyChromesLayoutNeedsAUrl) {
    const std::string rows = "Bez adresy,,jan,p1\r\n";
    EXPECT_EQ(chrome_import_from_table(parse_csv_text("name,url,username,password\r\n" + rows), {}).skipped,
              1u);
    EXPECT_EQ(
        chrome_import_from_table(parse_csv_text("name,url,username,password,note\r\n" + rows), {}).skipped,
        1u);
    const ChromeImport own = chrome_import_from_table(
        parse_csv_text("name,url,username,password,note,category\r\nBez adresy,,jan,p1,,Práce\r\n"), {});
    ASSERT_EQ(own.entries.size(), 1u);
    EXPECT_EQ(own.entries[0].category, "Práce");
    EXPECT_EQ(own.entries[0].note, "");
}

// The confirmation counts the codes on its first line and names each kind of item that was skipped.
TEST(OtherExports, TheConfirmationCountsCodesAndKinds) {
    const ChromeImport found = read_chrome_csv(DATA / "bitwarden_export.csv", {});
    EXPECT_EQ(import_confirm_text("cs", found),
              "Importovat 3 záznamů z Chrome (s jednorázovým kódem: 2)?\n"
              "\n"
              "Přeskočeno bez hesla nebo URL: 0\n"
              "Přeskočeno jako duplicita: 0\n"
              "Přeskočeno jako zabezpečená poznámka: 1\n"
              "Přeskočeno jako platební karta: 1\n"
              "Kód Steam Guard není podporovaný, zůstal jen v poznámce: 1");
    for (const char* language : {"sk", "en", "es", "de"}) {
        const std::string text = import_confirm_text(language, found);
        const std::string first_line = text.substr(0, text.find('\n'));
        EXPECT_NE(first_line.find("2)"), std::string::npos) << language << ": " << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << language << ": " << text;
    }
    // Without codes or other kinds it is the confirmation as it always was.
    const ChromeImport plain = read_chrome_csv(DATA / "firefox_export.csv", {});
    EXPECT_EQ(
        import_confirm_text("cs", plain),
        "Importovat 2 záznamů z Chrome?\n\nPřeskočeno bez hesla nebo URL: 0\nPřeskočeno jako duplicita: 0");
}

// The other managers' names come after Chrome's: a file with both reads Chrome's columns, and a
// later name fills in only where Chrome's column is empty.
TEST(OtherExports, ChromesNamesComeFirst) {
    const ChromeImport result = chrome_import_from_table(
        parse_csv_text("login_uri,url,login_username,username,login_password,password\r\n"
                       "https://bw,https://chrome,bwuser,chromeuser,bwpass,chromepass\r\n"
                       "https://bw,,bwuser,,bwpass,\r\n"),
        {});
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].url, "https://chrome");
    EXPECT_EQ(result.entries[0].username, "chromeuser");
    EXPECT_EQ(result.entries[0].password, "chromepass");
    EXPECT_EQ(result.entries[1].url, "https://bw");
    EXPECT_EQ(result.entries[1].username, "bwuser");
    EXPECT_EQ(result.entries[1].password, "bwpass");
}

}  // namespace
}  // namespace kalvor
