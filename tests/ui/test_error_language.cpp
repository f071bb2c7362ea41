// SPDX-License-Identifier: GPL-3.0-or-later
// The vault's failures and the start-up box in the user's language.
#include <sys/stat.h>

#include <QDialog>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "core/app/settings.hpp"
#include "core/app/translations.hpp"
#include "core/vault/paths.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;
namespace fs = std::filesystem;

// Both failures end up in the fake platform's list of boxes: box 0 is the refused login, box 1 the
// refused folder. The sizes are checked with ASSERT because the lines after them index into the
// list.
TEST_F(WindowTest, AWrongPasswordAndARefusedFolderAreShownInTheWindowsLanguage) {
    save_settings("petroleum", "en");
    make_vault({PasswordEntry("Bank", "me", "pw")});
    start();
    login("wrong password");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].title, "Cannot unlock");
    EXPECT_EQ(platform.boxes[0].message, "Invalid master password or damaged vault.");

    login();
    ASSERT_TRUE(fields_of(*app).is_unlocked);
    app->_open_settings_dialog();
    pump();
    auto* d = app->findChild<QDialog*>("settings_dialog");
    ASSERT_TRUE(d);
    const fs::path open_to_all = home.path() / "open";
    // The mode is set with chmod after the folder is made, since a mode given at creation is
    // narrowed by the umask. Only so does 0777 really let group and others write.
    fs::create_directory(open_to_all);
    ::chmod(open_to_all.c_str(), 0777);
    // This path stands in for the user's choice, so it has to be set before the button is clicked.
    platform.next_directory = QString::fromStdString(open_to_all.string());
    d->findChild<QPushButton*>("choose_vault_folder")->click();
    d->findChild<QPushButton*>("save")->click();
    pump();
    ASSERT_EQ(platform.boxes.size(), 2u);
    EXPECT_EQ(platform.boxes[1].title, "The folder cannot be used");
    EXPECT_EQ(platform.boxes[1].message.toStdString(),
              "The vault folder " + open_to_all.string() +
                  " cannot be used: other users may write into it as well. Take their write permission away "
                  "(chmod go-w), or choose another folder.");
}

// Before any window exists the box speaks the system's language, also when the data folder it
// reports is the one the settings would be read from.
TEST(StartupBox, AWindowThatCannotOpenIsReportedInTheSystemsLanguage) {
    TempHome home;
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(startup_box_language_id(), "de");
    // The data folder is a link to a folder whose settings say English: neither is read.
    const fs::path elsewhere = home.path() / "elsewhere";
    fs::create_directory(elsewhere);
    // The link takes the place of the data folder itself. The name must still be free, as
    // create_directory_symlink throws when it is taken.
    fs::create_directory_symlink(elsewhere, APP_DIR());
    write_file(elsewhere / SETTINGS_FILE().filename(), "{\"language\": \"en\"}");
    EXPECT_EQ(startup_box_language_id(), "de");

    TestPlatform platform;
    try {
        // The refusal leaves the constructor as an exception, so no window object exists when
        // show_startup_failure builds the German text.
        PasswordManagerApp window(&platform);
        FAIL() << "the window opened on a data folder that is a link";
    } catch (const std::exception& error) {
        show_startup_failure(platform, error);
    }
    // LANG belongs to the whole process. It is set to C.UTF-8 before the first ASSERT, which could
    // leave the test early.
    setenv("LANG", "C.UTF-8", 1);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes[0].title, "Die Anwendung kann nicht starten");
    EXPECT_EQ(platform.boxes[0].message.toStdString(),
              "Die Anwendung kann nicht starten.\n\nDer Datenordner " + APP_DIR().string() +
                  " lässt sich nicht sicher verwenden: er ist ein symbolischer Link. Kalvor liest nichts "
                  "daraus und "
                  "schreibt nichts hinein.");
}
