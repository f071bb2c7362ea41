// SPDX-License-Identifier: GPL-3.0-or-later
// The exports of other password managers, read by the same import as Chrome's.
#include <gtest/gtest.h>

#include <string>

#include "import/chrome_csv.hpp"

namespace kalvor {
namespace {

const std::filesystem::path DATA = std::filesystem::path(KALVOR_TEST_DATA_DIR) / "import";

// One small file per exporter, its header in the exporter's own column order.
TEST(OtherExports, EachExportersHeaderIsRead) {
    struct Case {
        const char* file;
        std::size_t skipped;
        std::string title, url, username, password, note;
    };
    const std::string marker = IMPORT_NOTE;
    const Case cases[] = {
        // The secure note has no URL and no password: skipped like a Chrome row without them.
        {"bitwarden_export.csv", 1, "Banka", "https://ib.banka.cz/", "jan.novak", "Bw,pass\"1",
         marker + "\n\nKód od IT"},
        // Firefox has no title: the URL is the title.
        {"firefox_export.csv", 0, "https://posta.cz", "https://posta.cz", "jan@posta.cz", "Ff-pass2", marker},
        {"keepassxc_export.csv", 0, "Git", "https://git.example.com", "jan", "Kp-pass3",
         marker + "\n\nKlíč SSH zvlášť."},
        {"1password_export.csv", 0, "Obchod", "https://obchod.cz", "jan@obchod.cz", "Op-pass4",
         marker + "\n\nVěrnostní karta 123"},
        {"safari_export.csv", 0, "knihovna.cz (jan)", "https://knihovna.cz/", "jan", "Sf-pass5", marker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ChromeImport result = read_chrome_csv(DATA / c.file, {});
        EXPECT_EQ(result.skipped, c.skipped);
        ASSERT_EQ(result.entries.size(), 1u);
        const PasswordEntry& entry = result.entries[0];
        EXPECT_EQ(entry.title, c.title);
        EXPECT_EQ(entry.url, c.url);
        EXPECT_EQ(entry.username, c.username);
        EXPECT_EQ(entry.password, c.password);
        EXPECT_EQ(entry.note, c.note);
    }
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
