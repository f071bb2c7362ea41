// SPDX-License-Identifier: GPL-3.0-or-later
// The real window on a real X server with a window manager (tests/e2e/window_fits.sh starts them
// and sets KALVOR_REAL_SCREEN): it opens inside the screen's work area, and every button of every
// screen lies on the screen, where the window's scroll areas bring it into view.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <cstdio>
#include <cstdlib>

#include "core/app/settings.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

// The buttons of `window` that lie outside the screen once they are scrolled into view.
std::vector<std::string> off_screen(QWidget* window) {
    std::vector<std::string> faults;
    // The whole screen is measured, not the work area: a button under a desktop panel passes, one
    // past the screen's edge does not.
    const QRect screen = window->screen()->geometry();
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // isVisibleTo ignores scrolling, so a button scrolled out of sight is still checked, while
        // one that is hidden is skipped.
        if (!button->isVisibleTo(window)) continue;
        // The walk goes from the button outwards, so with nested scroll areas the inner one
        // scrolls first and the outer one then shows the result.
        for (QWidget* up = button->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(button, 0, 0);
        pump();
        // Read only after the pump, once the scrolling has moved the button, and in global
        // coordinates, which are those of the screen's geometry.
        const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
        // The whole button must fit: on a screen 1280 wide, a button at x 1200 that is 100 wide
        // ends at 1299 and is reported.
        if (!screen.contains(rect))
            faults.push_back(button->text().toStdString() + " at " + std::to_string(rect.x()) + "," +
                             std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
                             std::to_string(rect.height()));
    }
    return faults;
}

}  // namespace

using RealScreen = WindowTest;

TEST_F(RealScreen, TheWindowAndEveryButtonLieOnTheScreen) {
    if (!std::getenv("KALVOR_REAL_SCREEN")) GTEST_SKIP() << "needs an X server with a window manager";
    const char* shots = std::getenv("KALVOR_SCREENSHOT_DIR");
    // A variable set to the empty text counts as unset, so no picture is written to the current
    // directory.
    if (shots && !*shots) shots = nullptr;
    make_vault({PasswordEntry("Banka", "jan", "heslo-123", "https://banka.cz", "", CATEGORY_WORK),
                PasswordEntry("Pošta", "eva", "kratke")});
    // The vault is made once, and each scheme opens a new window on it, which goes at the end of
    // the pass.
    for (const std::string& scheme : color_scheme_ids()) {
        SCOPED_TRACE(scheme);
        save_settings(scheme, "cs");
        start();
        // The window manager frames the window; the window then fits itself into the work area.
        pump(800);
        // The frame counts here, title bar and borders included, so it is read only after the
        // window manager has had time to add it.
        const QRect area = app->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(app->frameGeometry()))
            << "frame " << app->frameGeometry().x() << "," << app->frameGeometry().y() << " "
            << app->frameGeometry().width() << "x" << app->frameGeometry().height() << " in " << area.width()
            << "x" << area.height();
        // QRect's right() is left + width - 1 on both sides, so these are the true gaps. An odd
        // remainder cannot be halved: a frame 1001 wide in an area of 1280 leaves 279, that is 139
        // and 140, hence the tolerance of 1.
        const int left = app->frameGeometry().left() - area.left();
        const int right = area.right() - app->frameGeometry().right();
        EXPECT_LE(std::abs(left - right), 1) << "centred across";
        std::printf("screen %dx%d, work area %dx%d, window %dx%d, minimum %dx%d\n",
                    app->screen()->size().width(), app->screen()->size().height(), area.width(),
                    area.height(), app->width(), app->height(), app->minimumWidth(), app->minimumHeight());
        // Faults are collected into one message, and the expectation does not end the test, so the
        // picture is still taken of a screen that failed.
        const auto check = [&](const std::string& what) {
            const auto faults = off_screen(app.get());
            std::string text;
            for (const auto& f : faults) text += "\n  " + f;
            EXPECT_TRUE(faults.empty()) << what << text;
            // The main screen is pictured in every scheme, the login screen in petroleum alone.
            if (shots && scheme != "petroleum" && what != "main screen") return;
            if (shots)
                app->screen()->grabWindow(0).save(QDir(shots).filePath(
                    QString::fromStdString(what == "main screen" ? "main-" + scheme : "login-" + scheme) +
                    ".png"));
        };
        check("login screen");
        login();
        pump(200);
        check("main screen");
        // The window is destroyed before the next scheme is saved and started, so two never stand
        // side by side.
        app.reset();
        pump();
    }
}

// The README's screenshots, written into KALVOR_DOCS_DIR (docs/) by
//   KALVOR_DOCS_DIR=$PWD/docs build/test/tests/kalvor_tests_ui --gtest_filter=DocsScreenshots.*
// on the offscreen platform: the window at its normal size, the dialogs at theirs.
TEST_F(RealScreen, DocsScreenshots) {
    const char* dir = std::getenv("KALVOR_DOCS_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "writes the README's screenshots when KALVOR_DOCS_DIR is set";
    const QDir docs(QString::fromUtf8(dir));
    // The pump lets pending layout and style changes settle first. grab() draws the widget itself,
    // without the window manager's frame, so no real screen is needed.
    const auto save = [&](QWidget* what, const std::string& name) {
        pump(50);
        EXPECT_TRUE(what->grab().save(docs.filePath(QString::fromStdString(name + ".png")))) << name;
    };
    // It goes into the note of the third record, entries[2], the one selected below for the
    // one-time code picture.
    const std::string totp = "otpauth://totp/Banka:jan?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Banka";
    // Records 0 and 2 share a password, as do 1 and 4, and one has a password of four letters:
    // this is what the password check is pictured with.
    make_vault(
        {PasswordEntry("Banka", "jan.novak@example.cz", "Kx7#mQ2!vL9$pR4&zT1", "https://ib.banka.cz",
                       "Klientské číslo 12345678\nPIN k aplikaci v trezoru doma\nZměnit heslo v březnu\n"
                       "Podpora: 800 123 456",
                       CATEGORY_WORK),
         PasswordEntry("Pošta", "jan.novak", "posta2020", "https://posta.example.cz", "", CATEGORY_PERSONAL),
         PasswordEntry("GitHub", "jnovak", "Kx7#mQ2!vL9$pR4&zT1", "https://github.com", totp, CATEGORY_WORK),
         PasswordEntry("Netflix", "rodina@example.cz", "kino", "https://netflix.com", "", CATEGORY_FAVORITE),
         PasswordEntry("Eshop", "jan", "posta2020", "https://eshop.example.cz", "", CATEGORY_PERSONAL),
         PasswordEntry("Wi-Fi doma", "", "dlouhe-heslo-do-site-7", "router.local", "", CATEGORY_PERSONAL)});
    for (const std::string& scheme : color_scheme_ids()) {
        save_settings(scheme, "cs");
        start();
        const bool two = scheme == "petroleum" || scheme == "pink";
        if (two) save(app.get(), "login-" + scheme);
        login();
        save(app.get(), "main-" + scheme);
        if (scheme == "petroleum") {
            app->_select_entry(fields_of(*app).vault->entries[2].id);
            save(app.get(), "one-time-code-petroleum");
            app->_show_password_check();
            save(app.get(), "password-check-petroleum");
            // Leaves the password check, so that the dialogs below open over the vault's main
            // screen.
            app->_show_vault_home();
        }
        if (two) {
            app->_open_settings_dialog();
            pump();
            // The call that opens the dialog returns while it stands, so it is found by its object
            // name. A missing one ends the test before the null pointer is used.
            auto* settings = app->findChild<QDialog*>("settings_dialog");
            ASSERT_NE(settings, nullptr);
            save(settings, "settings-dialog-" + scheme);
            // Closed without accepting, before the next dialog opens.
            settings->reject();
            app->_open_change_master_password_form();
            pump();
            auto* change = app->findChild<QDialog*>("change_master_password_dialog");
            ASSERT_NE(change, nullptr);
            save(change, "change-password-" + scheme);
            change->reject();
        }
        app.reset();
        pump();
    }
}
