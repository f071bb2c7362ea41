// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <optional>

#include "core/app/colors.hpp"
#include "core/app/settings.hpp"
#include "ui/app/styles.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

// Works the settings dialog and the master-password form in the real window, from opening them to
// saving, cancelling, failing and being cut off by a lock. A test writes the vault and, where it
// matters, the settings file, then starts the window and logs in, as both files are expected to be
// in place by then. Dialogs are looked up afresh as visible children of the window, so a null
// result means closed. Effects are read in several places at once: the drawn pixels, the style
// sheet, the window's fields, the boxes the platform object recorded and the bytes on disk.
const QString kNewMaster = QStringLiteral("new horse 22");

// Leaves out labels hidden inside root, so a text found here is one the user can read once root is
// on screen.
QStringList visible_label_texts(QWidget* root) {
    QStringList out;
    for (auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) out << label->text();
    return out;
}

// Compares the whole text, so callers pass it in the language now in use. Null when no visible
// button carries it.
QPushButton* button_with_text(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
}

// The colour a widget shows at a point (by default its centre), read from what it draws.
QString shown_color(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
    // grab() renders the widget as it would be painted, style sheet included. A colour set in the
    // data but not applied to the widget is thus noticed.
    const QImage image = widget->grab().toImage();
    const QPoint p = at.value_or(QPoint(image.width() / 2, image.height() / 2));
    return image.pixelColor(p).name();
}

// The lowest edge of the dialog's buttons, in the dialog's coordinates.
int content_bottom(QWidget* dialog) {
    // Stays 0 when there is no visible button. The point at x 0, y height() lies just below the
    // button, so the result can be compared directly with the dialog's height less its padding.
    int bottom = 0;
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->isVisibleTo(dialog)) bottom = std::max(bottom, b->mapTo(dialog, QPoint(0, b->height())).y());
    return bottom;
}

// A corner of the window's background: the detail pane's padding on the main screen, the outer
// frame's on the login screen.
QString window_background(PasswordManagerApp& app) {
    // The point 6, 6 is inside the padding, where no child paints over the background. Without a
    // detail pane the central widget is used.
    return shown_color(app.detail_container() ? app.detail_container() : app.centralWidget(), QPoint(6, 6));
}

// Gives the items in their order in the box, so a comparison checks the order as well as the
// names.
QStringList combo_items(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

}  // namespace

// Gives the tests ways to open the two dialogs and to reach their controls by object name, which
// stays the same in every language.
class DialogTest : public WindowTest {
protected:
    // Our dialog of that name that is open now, or null.
    QDialog* open_dialog(const char* name) {
        // Direct children are enough because the dialogs have the main window as parent. The
        // visibility test passes over one that has been closed but not yet deleted.
        for (auto* dialog : app->findChildren<QDialog*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly))
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }
    QDialog* settings() { return open_dialog("settings_dialog"); }
    QDialog* password_form() { return open_dialog("change_master_password_dialog"); }

    // Opens the settings dialog with the sidebar's settings item.
    QDialog* open_settings_from_sidebar() {
        QPushButton* item = button_with_text(app->centralWidget(), app->_t("settings"));
        // An ASSERT would not compile in a function that returns a value, so the failure is noted
        // here and null is returned; the caller's own ASSERT then ends the test.
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        // click() comes back while the dialog is still open, so the test can go on and work in it.
        // pump() lets it finish showing before it is looked up.
        item->click();
        pump();
        return settings();
    }
    static QComboBox* scheme_choice(QDialog* d) { return d->findChild<QComboBox*>("scheme_choice"); }
    static QComboBox* language_choice(QDialog* d) { return d->findChild<QComboBox*>("language_choice"); }
    // Reads the colours as drawn, in the order of the swatches inside the preview frame.
    static QStringList swatch_colors(QDialog* d) {
        QStringList out;
        for (auto* swatch : d->findChild<QFrame*>("preview")->findChildren<QLabel*>("swatch"))
            out << shown_color(swatch);
        return out;
    }
    static void click(QDialog* d, const char* name) { d->findChild<QPushButton*>(name)->click(); }

    // Fills the three fields of the master-password form.
    static void fill(QDialog* d, const QString& old_password, const QString& new_password,
                     const QString& confirmation) {
        // Sets the texts directly, without key presses, and replaces whatever an earlier case left
        // in the fields.
        for (auto [name, text] :
             {std::pair{"old_password", old_password}, std::pair{"new_password", new_password},
              std::pair{"new_password_again", confirmation}}) {
            d->findChild<QLineEdit*>(name)->setText(text);
        }
    }
    // Lists the fields in the same order as fill() takes them, so the two can be compared
    // directly.
    static QStringList field_texts(QDialog* d) {
        QStringList out;
        for (const char* name : {"old_password", "new_password", "new_password_again"})
            out << d->findChild<QLineEdit*>(name)->text();
        return out;
    }
    // Calls the window's method itself and so skips the settings dialog; the way through its
    // button has a test of its own.
    QDialog* open_password_form() {
        app->_open_change_master_password_form();
        pump();
        return password_form();
    }
};

TEST_F(DialogTest, SettingsDialogOpensWithTheCurrentChoices) {
    // Neither value is the default, so the dialog has to have taken them from the file. They are
    // written before start(), so the window comes up with them.
    save_settings("midnight", "de");
    make_vault({});
    start();
    login();
    QDialog* d = open_settings_from_sidebar();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->parentWidget(), app.get());
    EXPECT_EQ(d->windowTitle(), "Einstellungen");
    EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), d);
    // As tall as its content, the rows with the ways to the master password and to the backups included: the
    // buttons end at the content's 24 px padding, nothing empty below them.
    EXPECT_EQ(d->width(), 440);
    EXPECT_EQ(content_bottom(d), d->height() - 24);
    // Equal limits mean that the user cannot resize the dialog.
    EXPECT_EQ(d->minimumSize(), d->maximumSize());

    // The scheme names are Czech although the window is German: they are not translated.
    EXPECT_EQ(combo_items(scheme_choice(d)),
              QStringList({"Petrolejová", "Malinová", "Lesní", "Noční modrá"}));
    EXPECT_EQ(scheme_choice(d)->currentText(), "Noční modrá");
    EXPECT_FALSE(scheme_choice(d)->isEditable());
    // Each language is listed under its own name, so users can find theirs whatever is set now.
    EXPECT_EQ(combo_items(language_choice(d)),
              QStringList({"Čeština", "Slovenčina", "English", "Español", "Deutsch"}));
    EXPECT_EQ(language_choice(d)->currentText(), "Deutsch");
    // focusWidget() names the dialog's own choice of focus, which does not depend on the test
    // window being the active one.
    EXPECT_EQ(d->focusWidget(), scheme_choice(d));
    // The midnight colours, so the preview is filled from the saved scheme as the dialog opens,
    // not just after a choice.
    EXPECT_EQ(swatch_colors(d), QStringList({"#17213b", "#26375f", "#4267b2", "#8ab4ff"}));

    const QStringList texts = visible_label_texts(d);
    for (const char* key : {"settings", "color_scheme", "language"})
        EXPECT_TRUE(texts.contains(app->_t(key))) << key;
    auto* change = d->findChild<QPushButton*>("open_change_master_password");
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->isVisible());
    EXPECT_EQ(change->text(), app->_t("change_master_password"));
    EXPECT_EQ(style_name(change), "Warning.TButton");
    EXPECT_EQ(style_name(d->findChild<QPushButton*>("cancel")), "Secondary.TButton");
    EXPECT_EQ(style_name(d->findChild<QPushButton*>("save")), "Success.TButton");
    // Under the swatches, above the button row.
    const int change_y = change->mapTo(d, QPoint()).y();
    EXPECT_GT(change_y, d->findChild<QFrame*>("preview")->mapTo(d, QPoint()).y());
    EXPECT_LT(change_y, d->findChild<QPushButton*>("save")->mapTo(d, QPoint()).y());
}

// The preview is the only thing that may follow the choice before saving. The style sheet and a
// background pixel are noted first and compared at the end.
TEST_F(DialogTest, ChoosingASchemeInTheDialogChangesOnlyTheSwatches) {
    make_vault({});
    start();
    login();
    const QString sheet = qApp->styleSheet();
    const QString main_background = window_background(*app);
    QDialog* d = open_settings_from_sidebar();
    ASSERT_NE(d, nullptr);
    // No settings file was written, so these are the colours of the default scheme, petroleum.
    EXPECT_EQ(swatch_colors(d), QStringList({"#123f46", "#1d5660", "#0f7f86", "#4fd1d9"}));

    scheme_choice(d)->setCurrentText("Malinová");
    EXPECT_EQ(swatch_colors(d), QStringList({"#3f1831", "#64264e", "#b93173", "#ff8dc7"}));
    language_choice(d)->setCurrentText("English");
    // Same colours as before: the language box must not touch the preview.
    EXPECT_EQ(swatch_colors(d), QStringList({"#3f1831", "#64264e", "#b93173", "#ff8dc7"}));
    scheme_choice(d)->setCurrentText("Lesní");
    EXPECT_EQ(swatch_colors(d), QStringList({"#153522", "#24533a", "#2c8d5a", "#7ee2a8"}));

    // Events are run before the checks, so a change that was merely queued by the choices would
    // show up too.
    pump();
    EXPECT_EQ(fields_of(*app).color_scheme_id, "petroleum");
    EXPECT_EQ(fields_of(*app).language_id, "cs");
    EXPECT_EQ(fields_of(*app).colors, color_scheme("petroleum"));
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_EQ(window_background(*app), main_background);
    EXPECT_EQ(app->windowTitle(), "Správce hesel v20");
    // Neither starting with the defaults nor trying out choices writes the file; that is left to
    // saving.
    EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE()));
}

// Cancel and the close control end the dialog and change nothing; Escape is no shortcut here.
TEST_F(DialogTest, SettingsDialogCancelAndCloseChangeNothing) {
    make_vault({PasswordEntry("Bank", "me", "pw")});
    start();
    login();
    // Kept to be compared by address later: a rebuild puts another central widget in its place.
    QWidget* screen = app->centralWidget();
    const QString sheet = qApp->styleSheet();
    // The two ways out, run in turn by the same steps, each on a newly opened dialog.
    const std::function<void(QDialog*)> ways[] = {
        [](QDialog* d) { click(d, "cancel"); },
        [](QDialog* d) { d->close(); },
    };
    for (const auto& end : ways) {
        QDialog* d = open_settings_from_sidebar();
        ASSERT_NE(d, nullptr);
        scheme_choice(d)->setCurrentText("Malinová");
        language_choice(d)->setCurrentText("English");
        // QDialog closes on Escape by default, so this shows that the dialog holds that back. The
        // assert matters, as d is used again right after.
        QTest::keyClick(scheme_choice(d), Qt::Key_Escape);
        pump();
        ASSERT_EQ(settings(), d) << "Escape does not close the dialog";
        end(d);
        pump();
        EXPECT_EQ(settings(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE()));
        EXPECT_EQ(fields_of(*app).color_scheme_id, "petroleum");
        EXPECT_EQ(fields_of(*app).language_id, "cs");
        EXPECT_EQ(qApp->styleSheet(), sheet);
        EXPECT_EQ(app->centralWidget(), screen) << "no rebuild";
        EXPECT_TRUE(platform.boxes.empty());
    }
    // Looks for any dialog below the window, hidden ones too, so closing has to delete them and
    // not merely hide them.
    EXPECT_TRUE(app->findChildren<QDialog*>().isEmpty()) << "nothing of the dialogs is left";
}

TEST_F(DialogTest, SavingForestAndEnglishRestylesAndRebuildsTheMainScreen) {
    make_vault({PasswordEntry("Alpha", "a", "pw"), PasswordEntry("Beta", "b", "pw"),
                PasswordEntry("Gamma", "g", "pw", "", "", CATEGORY_WORK)});
    start();
    login();
    // The id is noted before the save, because the selection has to be found again by it after the
    // rebuild.
    const std::string beta = fields_of(*app).vault->entries[1].id;
    app->_select_entry(beta);
    // Of the three titles only "Beta" contains "et". The search is set so that the later count of
    // 3 rows proves it was dropped.
    fields_of(*app).search_var->set("et");
    pump();
    QWidget* old_screen = app->centralWidget();

    QDialog* d = open_settings_from_sidebar();
    ASSERT_NE(d, nullptr);
    scheme_choice(d)->setCurrentText("Lesní");
    language_choice(d)->setCurrentText("English");
    // Set by the callback below. Without it, a box that did not come would leave the checks inside
    // the callback unrun and the test would still pass.
    bool checked_while_open = false;
    // Runs while the box is up, the one moment when the order can be seen: dialog closed, screen
    // rebuilt, then the message. It has to be set before the click on save.
    platform.while_open = [&](const TestPlatform::Box&) {
        checked_while_open = true;
        EXPECT_EQ(settings(), nullptr) << "the dialog is closed before the box";
        EXPECT_NE(app->centralWidget(), old_screen) << "the screen is rebuilt before the box";
    };
    click(d, "save");
    pump();

    EXPECT_TRUE(checked_while_open);
    // The exact bytes: scheme before language, two spaces of indent and no line break at the end.
    EXPECT_EQ(read_file(SETTINGS_FILE()), "{\n  \"color_scheme\": \"forest\",\n  \"language\": \"en\"\n}");
    EXPECT_EQ(app->windowTitle(), "Password Manager v20");
    EXPECT_EQ(fields_of(*app).color_scheme_id, "forest");
    EXPECT_EQ(fields_of(*app).language_id, "en");
    EXPECT_EQ(fields_of(*app).colors, color_scheme("forest"));
    EXPECT_EQ(qApp->styleSheet(), build_style_sheet(color_scheme("forest")));
    EXPECT_EQ(window_background(*app), "#10291b") << "the forest app_bg";

    EXPECT_EQ(fields_of(*app).current_view, "list");
    EXPECT_TRUE(fields_of(*app).search_var->get().isEmpty());
    // The selection survives the rebuild while the search does not, so the selected record is sure
    // to be in the list again.
    EXPECT_EQ(fields_of(*app).selected_entry_id, beta);
    EXPECT_EQ(list_rows(), 3) << "the list is no longer searched";
    const QStringList texts = visible_label_texts(app->centralWidget());
    EXPECT_TRUE(texts.contains("All records"));
    EXPECT_TRUE(texts.contains("3 records"));
    EXPECT_NE(button_with_text(app->centralWidget(), "Settings"), nullptr);
    EXPECT_NE(button_with_text(app->centralWidget(), "Lock"), nullptr);

    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].kind, BoxKind::Information);
    // The box is already in English, so the new language is in force before the user is told of
    // the save.
    EXPECT_EQ(platform.boxes[0].message, "Settings have been saved.");
    EXPECT_EQ(platform.boxes[0].title, "Done");
    EXPECT_TRUE(app->findChildren<QDialog*>().isEmpty());
}

// Saving does not compare with the old values: the file comes into being with the defaults in it,
// and the screen is rebuilt all the same.
TEST_F(DialogTest, SavingWithoutAChangeStillWritesRebuildsAndConfirms) {
    make_vault({});
    start();
    login();
    QWidget* old_screen = app->centralWidget();
    QDialog* d = open_settings_from_sidebar();
    ASSERT_NE(d, nullptr);
    click(d, "save");
    pump();
    EXPECT_EQ(read_file(SETTINGS_FILE()), "{\n  \"color_scheme\": \"petroleum\",\n  \"language\": \"cs\"\n}");
    EXPECT_NE(app->centralWidget(), old_screen);
    EXPECT_EQ(fields_of(*app).current_view, "list");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].message, "Nastavení bylo uloženo.");
    EXPECT_EQ(platform.boxes[0].title, "Hotovo");
}

// On the login screen (no vault to re-key: no button for it) a save rebuilds the login screen.
TEST_F(DialogTest, SettingsDialogSavedOverTheLoginScreenRebuildsIt) {
    make_vault({});
    start();
    QWidget* old_screen = app->centralWidget();
    // Called directly, since open_settings_from_sidebar() looks for an item of the main screen.
    app->_open_settings_dialog();
    pump();
    QDialog* d = settings();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width(), 440);
    // One row fewer than after login, yet the same 24 px at the bottom: the height follows the
    // content here too.
    EXPECT_EQ(content_bottom(d), d->height() - 24);
    EXPECT_FALSE(d->findChild<QPushButton*>("open_change_master_password"));
    scheme_choice(d)->setCurrentText("Malinová");
    language_choice(d)->setCurrentText("English");
    click(d, "save");
    pump();
    // The rebuild has to keep to the login screen; changing settings must not lead past the
    // password.
    EXPECT_EQ(fields_of(*app).current_view, "login");
    EXPECT_NE(app->centralWidget(), old_screen);
    EXPECT_TRUE(
        visible_label_texts(app->centralWidget()).contains("Unlock your vault with the master password"));
    EXPECT_EQ(window_background(*app), "#311326") << "the pink app_bg";
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].title, "Done");
    EXPECT_EQ(read_file(SETTINGS_FILE()), "{\n  \"color_scheme\": \"pink\",\n  \"language\": \"en\"\n}");
}

// A settings file that cannot be written: the choice is taken back, the dialog stays for another try.
TEST_F(DialogTest, SettingsDialogWriteFailureKeepsTheOldSettingsAndTheDialog) {
    make_vault({});
    start();
    login();
    // The directory has to be there before the save and after start(), so the window begins with
    // the defaults and just the writing fails.
    std::filesystem::create_directory(SETTINGS_FILE());  // opening it for writing fails
    const QString sheet = qApp->styleSheet();
    QWidget* screen = app->centralWidget();
    QDialog* d = open_settings_from_sidebar();
    ASSERT_NE(d, nullptr);
    scheme_choice(d)->setCurrentText("Lesní");
    language_choice(d)->setCurrentText("English");
    click(d, "save");
    pump();

    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes[0].title, "Nelze uložit nastavení");
    EXPECT_TRUE(platform.boxes[0].message.startsWith("Nastavení nebylo uloženo.\n\nDůvod: "))
        << platform.boxes[0].message.toStdString();
    EXPECT_TRUE(platform.boxes[0].message.contains("settings")) << "the reason names the file";
    // The system's own error text would be in another language, so the reason has to be worded by
    // the program.
    EXPECT_TRUE(platform.boxes[0].message.endsWith(": v cestě je složka.")) << "in Czech throughout";
    EXPECT_EQ(fields_of(*app).color_scheme_id, "petroleum");
    EXPECT_EQ(fields_of(*app).language_id, "cs");
    EXPECT_EQ(fields_of(*app).colors, color_scheme("petroleum"));
    EXPECT_EQ(app->windowTitle(), "Správce hesel v20");
    // Style sheet, title and central widget are compared with those before the attempt: a failed
    // save must leave no half-applied look behind.
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_EQ(app->centralWidget(), screen);
    ASSERT_EQ(settings(), d) << "the dialog stays open";
    // The boxes still hold the user's choices although the window went back to the old ones, so a
    // second try needs no new input.
    EXPECT_EQ(scheme_choice(d)->currentText(), "Lesní");
    EXPECT_EQ(language_choice(d)->currentText(), "English");

    // remove() also takes away an empty directory, which frees the path. The second click then
    // saves from the same dialog.
    std::filesystem::remove(SETTINGS_FILE());
    click(d, "save");
    pump();
    EXPECT_EQ(fields_of(*app).color_scheme_id, "forest");
    // The second box recorded; the first is still the error, as the boxes were not cleared in
    // between.
    EXPECT_EQ(platform.boxes.back().message, "Settings have been saved.");
    EXPECT_EQ(settings(), nullptr);
}

// The inactivity lock closes either dialog with the screen; nothing of it is saved.
TEST_F(DialogTest, ALockWhileADialogIsOpenClosesItAndSavesNothing) {
    make_vault({PasswordEntry("Bank", "me", "pw")});
    // Read once before the first start, so neither the logins nor the locks of both rounds may
    // change the file.
    const std::string vault_bytes_before = read_file(VAULT_FILE());
    // Each round starts a new window on the same vault, one with the settings dialog open and one
    // with the password form.
    for (const char* which : {"settings", "password"}) {
        SCOPED_TRACE(which);
        platform.boxes.clear();
        start();
        login();
        // In milliseconds. Setting the field does not restart a timer that is already running, so
        // it takes effect with the reset further down, after the dialog has been filled in.
        fields_of(*app).auto_lock_interval_ms = 60;
        QDialog* d = nullptr;
        if (std::string(which) == "settings") {
            d = open_settings_from_sidebar();
            ASSERT_NE(d, nullptr);
            scheme_choice(d)->setCurrentText("Lesní");
            language_choice(d)->setCurrentText("English");
        } else {
            d = open_password_form();
            ASSERT_NE(d, nullptr);
            // Input that would pass every check. If the lock submitted the form, the vault's bytes
            // would change.
            fill(d, QString::fromStdString(kMaster), kNewMaster, kNewMaster);
        }
        app->_reset_auto_lock_timer();
        ASSERT_TRUE(pump_until([&] { return fields_of(*app).current_view == "login"; }));
        // One more round of events after the view has changed, so that closed dialogs are deleted
        // before they are looked for.
        pump();
        EXPECT_EQ(settings(), nullptr);
        EXPECT_EQ(password_form(), nullptr);
        EXPECT_TRUE(app->findChildren<QDialog*>().isEmpty());
        EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE()));
        EXPECT_EQ(fields_of(*app).color_scheme_id, "petroleum");
        EXPECT_EQ(fields_of(*app).language_id, "cs");
        EXPECT_EQ(read_file(VAULT_FILE()), vault_bytes_before);
        ASSERT_EQ(platform.boxes.size(), 1u) << "only the lock's own message";
        EXPECT_EQ(platform.boxes[0].title, "Automatické uzamčení");
        // The window has to be gone before the next round starts another one.
        app.reset();
        pump();
    }
}

TEST_F(DialogTest, MasterPasswordFormLayout) {
    make_vault({});
    start();
    login();
    QDialog* d = open_password_form();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Změna hlavního hesla");
    // Its normal 520 x 390 at the least; a few pixels taller where the fonts need them.
    EXPECT_EQ(d->width(), 520);
    EXPECT_GE(d->height(), 390);
    // An upper bound instead of an exact height as in the settings dialog: at its least height the
    // form may have room to spare.
    EXPECT_LE(content_bottom(d), d->height() - 24);
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(d->parentWidget(), app.get());
    EXPECT_EQ(d->focusWidget(), d->findChild<QLineEdit*>("old_password"));
    for (const char* name : {"old_password", "new_password", "new_password_again"}) {
        auto* field = d->findChild<QLineEdit*>(name);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << name;
        // The field is passed along, so the answer takes in what the style or style sheet sets for
        // this very widget.
        EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), 0x2022)
            << name;
    }
    const QStringList texts = visible_label_texts(d);
    for (const char* text :
         {"Změna hlavního hesla", "Původní hlavní heslo", "Nové hlavní heslo", "Nové hlavní heslo znovu"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(d->findChild<QPushButton*>("cancel")->text(), "Zrušit");
    EXPECT_EQ(style_name(d->findChild<QPushButton*>("cancel")), "Secondary.TButton");
    EXPECT_EQ(d->findChild<QPushButton*>("change")->text(), "Změnit heslo");
    EXPECT_EQ(style_name(d->findChild<QPushButton*>("change")), "Warning.TButton");

    // Neither Enter nor Escape does anything; cancel closes it and changes nothing.
    const std::string vault_bytes = read_file(VAULT_FILE());
    // Filled with valid input, so that a Return which did submit would re-encrypt the vault and
    // show in the bytes below.
    fill(d, QString::fromStdString(kMaster), kNewMaster, kNewMaster);
    QTest::keyClick(d->findChild<QLineEdit*>("new_password_again"), Qt::Key_Return);
    QTest::keyClick(d->findChild<QLineEdit*>("new_password_again"), Qt::Key_Escape);
    pump();
    ASSERT_EQ(password_form(), d);
    EXPECT_TRUE(platform.boxes.empty());
    click(d, "cancel");
    pump();
    EXPECT_EQ(password_form(), nullptr);
    EXPECT_EQ(read_file(VAULT_FILE()), vault_bytes);
    EXPECT_TRUE(platform.boxes.empty());
}

// Each check in turn, first failing one only; the form stays open with its texts, the file unchanged.
TEST_F(DialogTest, MasterPasswordFormChecksInOrder) {
    make_vault({PasswordEntry("Bank", "me", "pw")});
    start();
    login();
    const std::string vault_bytes = read_file(VAULT_FILE());
    const QString master = QString::fromStdString(kMaster);
    // Rows with several faults at once fix the order. With everything wrong the missing old
    // password is named; "sevench" is too short and unconfirmed, and the length comes first;
    // "\tninechar" starts with a control character but is reported for its edge; a control
    // character inside is reported before a confirmation that differs.
    struct Case {
        QString old_password, new_password, confirmation;
        BoxKind kind;
        const char* title;
        const char* message;
    } cases[] = {
        {"", "", "", BoxKind::Warning, "Chybí heslo", "Zadej původní hlavní heslo."},
        {"", "short", "other", BoxKind::Warning, "Chybí heslo", "Zadej původní hlavní heslo."},
        {master, "seven c", "seven c", BoxKind::Warning, "Slabé hlavní heslo",
         "Nové hlavní heslo by mělo mít alespoň 8 znaků."},
        {master, "sevench", "whatever else", BoxKind::Warning, "Slabé hlavní heslo",
         "Nové hlavní heslo by mělo mít alespoň 8 znaků."},
        {master, "ninechar ", "ninechar ", BoxKind::Warning, "Neplatné hlavní heslo",
         "Nové hlavní heslo nesmí začínat ani končit mezerou."},
        {master, "\tninechar", "\tninechar", BoxKind::Warning, "Neplatné hlavní heslo",
         "Nové hlavní heslo nesmí začínat ani končit mezerou."},
        {master, "        ", "        ", BoxKind::Warning, "Neplatné hlavní heslo",
         "Nové hlavní heslo nesmí začínat ani končit mezerou."},
        {master, "new\tpass 1", "new\tpass 1", BoxKind::Warning, "Neplatné hlavní heslo",
         "Nové hlavní heslo nesmí obsahovat řídicí znaky (například tabulátor, Esc nebo znak NUL)."},
        {master, "new pass\u0085 1", "other", BoxKind::Warning, "Neplatné hlavní heslo",
         "Nové hlavní heslo nesmí obsahovat řídicí znaky (například tabulátor, Esc nebo znak NUL)."},
        // Lengths count characters: four emoji are four, not eight UTF-16 units.
        {master, "😀😀😀😀", "😀😀😀😀", BoxKind::Warning, "Slabé hlavní heslo",
         "Nové hlavní heslo by mělo mít alespoň 8 znaků."},
        // Eight characters, more than eight bytes: passes the length check.
        {master, "žluťoučk", "žluťoučK", BoxKind::Error, "Hesla se neshodují",
         "Nové hlavní heslo a jeho potvrzení se neshodují."},
        {master, "new pass 1", "new pass 1 ", BoxKind::Error, "Hesla se neshodují",
         "Nové hlavní heslo a jeho potvrzení se neshodují."},
        {master, master, master, BoxKind::Warning, "Stejné heslo",
         "Nové hlavní heslo musí být jiné než původní."},
        {"wrong password", kNewMaster, kNewMaster, BoxKind::Error, "Změna hesla selhala",
         "Původní hlavní heslo není správné."},
        {"x", kNewMaster, kNewMaster, BoxKind::Error, "Změna hesla selhala",
         "Původní hlavní heslo není správné."},
    };
    QDialog* d = open_password_form();
    ASSERT_NE(d, nullptr);
    // Stays set for the whole loop. A wait cursor put up for the slow part has to be taken down
    // before the message, or it would hang over the box.
    platform.while_open = [](const TestPlatform::Box&) {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no wait cursor over a box";
    };
    for (const auto& c : cases) {
        // Names the expected message in a failure, which tells the rows apart where they differ in
        // it.
        SCOPED_TRACE(c.message);
        platform.boxes.clear();
        fill(d, c.old_password, c.new_password, c.confirmation);
        click(d, "change");
        pump();
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].kind, c.kind);
        EXPECT_EQ(platform.boxes[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(platform.boxes[0].message, QString::fromUtf8(c.message));
        // The same dialog is used for the next case, so the loop cannot go on without it.
        ASSERT_EQ(password_form(), d) << "the form stays open";
        // The texts are kept even after a refusal, including spaces and tabs, so the user can
        // correct them instead of typing them again.
        EXPECT_EQ(field_texts(d), QStringList({c.old_password, c.new_password, c.confirmation}));
    }
    // Compared once after the loop: not one of the refused attempts may have written the vault.
    EXPECT_EQ(read_file(VAULT_FILE()), vault_bytes);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The vault still works under the old password.
    EXPECT_TRUE(fields_of(*app).vault->is_unlocked());
    // Checks the key in memory as well as the file: a refused change must not leave the open vault
    // under another password.
    EXPECT_TRUE(fields_of(*app).vault->verify_master_password(kMaster));
}

// Every check of the form speaks the user's language.
TEST_F(DialogTest, MasterPasswordFormSpeaksTheUsersLanguage) {
    save_settings("petroleum", "en");
    make_vault({});
    start();
    login();
    QDialog* d = open_password_form();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Change master password");
    EXPECT_EQ(d->findChild<QPushButton*>("change")->text(), "Change password");
    // The fields are still empty here, which gives the first box. The second click has an old
    // password that is wrong too, but "short" has 5 characters and the length is checked before
    // the old password is tried.
    click(d, "change");
    fill(d, "old", "short", "short");
    click(d, "change");
    // Both boxes are recorded by now without any pump(), so they are shown within the click
    // itself.
    ASSERT_EQ(platform.boxes.size(), 2u);
    EXPECT_EQ(platform.boxes[0].message, "Enter the current master password.");
    EXPECT_EQ(platform.boxes[0].title, "Missing password");
    EXPECT_EQ(platform.boxes[1].message, "The new master password should have at least 8 characters.");
    EXPECT_EQ(platform.boxes[1].title, "Weak master password");
}

// From the settings dialog's button to a vault that opens with the new password only.
TEST_F(DialogTest, MasterPasswordChangedFromTheSettingsDialog) {
    make_vault({PasswordEntry("Bank", "me", "secret pw"), PasswordEntry("Mail", "me", "other pw")});
    start();
    login();
    const std::string vault_bytes = read_file(VAULT_FILE());

    QDialog* s = open_settings_from_sidebar();
    ASSERT_NE(s, nullptr);
    // A choice left unsaved on purpose: going on to the password form has to drop it, not save it
    // on the way.
    scheme_choice(s)->setCurrentText("Lesní");
    // One click closes this dialog and opens the other; s must not be used after it.
    s->findChild<QPushButton*>("open_change_master_password")->click();
    pump();
    EXPECT_EQ(settings(), nullptr) << "the settings dialog is closed";
    EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE())) << "and nothing of it saved";
    EXPECT_EQ(fields_of(*app).color_scheme_id, "petroleum");
    QDialog* d = password_form();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->focusWidget(), d->findChild<QLineEdit*>("old_password"));

    fill(d, QString::fromStdString(kMaster), kNewMaster, kNewMaster);
    bool checked_while_open = false;
    // As the form is closed before the message, the user returns straight to the main screen. The
    // flag shows that the callback was reached.
    platform.while_open = [&](const TestPlatform::Box&) {
        checked_while_open = true;
        EXPECT_EQ(password_form(), nullptr) << "the form is closed before the box";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    };
    click(d, "change");
    pump();
    EXPECT_TRUE(checked_while_open);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(platform.boxes[0].message,
              "Hlavní heslo bylo změněno a kalvor byl přešifrován.\n\n" + app->_t("backups_rekeyed"));
    EXPECT_EQ(platform.boxes[0].title, "Hotovo");
    // The whole file is written anew under the new password, although no record changed.
    EXPECT_NE(read_file(VAULT_FILE()), vault_bytes);
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 2u) << "the vault stays open";
    // Taken away so that boxes shown later, such as the one for the failed login, do not run these
    // checks.
    platform.while_open = nullptr;

    // The file on disk: the old password no longer opens it, the new one does.
    {
        // A separate object that knows nothing but the file, so it cannot succeed through a key
        // still held by the window.
        Vault reread;
        EXPECT_THROW(reread.unlock(kMaster), VaultValueError);
        // A failed unlock leaves the object usable, so the new password can be tried on the same
        // one.
        reread.unlock(kNewMaster.toStdString());
        ASSERT_EQ(reread.entries.size(), 2u);
        // Reads a stored password back, which shows that the records came through the
        // re-encryption whole.
        EXPECT_EQ(reread.entries[0].password, "secret pw");
    }
    // And through the window, after a lock.
    app->_lock_application(false);
    pump();
    // The success message is still recorded; without it cleared, the count of one below would not
    // fit.
    platform.boxes.clear();
    // The old password has to be refused with one box and leave the login screen in place, ready
    // for the second try with the new one.
    login(kMaster);
    EXPECT_EQ(fields_of(*app).current_view, "login");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].title, "Nelze odemknout");
    login(kNewMaster.toStdString());
    EXPECT_EQ(fields_of(*app).current_view, "list");
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 2u);
}
