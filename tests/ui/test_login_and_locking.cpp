// SPDX-License-Identifier: GPL-3.0-or-later
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <functional>
#include <memory>

#include "core/app/settings.hpp"
#include "core/app/translations.hpp"
#include "ui/app/styles.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

// Drives a real window through creating, unlocking and locking a vault, and checks the text, state
// and files each step leaves behind. Settings, vault files and locale variables must be in place
// before start(), because the window reads them as it opens. Message boxes do not block: they
// collect in platform.boxes, which outlives a window, so tests that open several windows in a row
// clear it and reset app between them. Window state is read through fields_of, login_of and
// panel_of. The closing test needs no window and checks the text for a missing dependency alone.
QStringList label_texts(QWidget* root) {
    QStringList out;
    // findChildren also returns labels that are hidden; isVisibleTo(root) drops those, and it does
    // not need root itself to be on screen.
    for (auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) out << label->text();
    return out;
}

}  // namespace

// These literal sizes hold where the screen's work area is at least 1280 x 780; on a smaller one
// the window opens at the work area's size and this test fails.
TEST_F(WindowTest, StartsOnTheCreateScreenWithDefaultsAndWritesNoSettings) {
    start();
    EXPECT_EQ(app->windowTitle(), "Správce hesel v20");
    EXPECT_EQ(app->size(), QSize(1280, 780));
    EXPECT_EQ(app->minimumSize(), QSize(1180, 680));
    EXPECT_EQ(fields_of(*app).color_scheme_id, "petroleum");
    EXPECT_EQ(fields_of(*app).language_id, "cs");
    EXPECT_EQ(fields_of(*app).current_view, "login");
    EXPECT_TRUE(std::filesystem::is_directory(APP_DIR()));
    // The data directory is made at start, but merely opening the window must not store the
    // defaults as if the user had chosen them.
    EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE()));
    const QStringList texts = label_texts(app->centralWidget());
    for (const char* text : {"ZÁMEK", "Kalvor", "Vytvoř nový kalvor zadáním hlavního hesla", "HLAVNÍ HESLO",
                             "POTVRZENÍ HLAVNÍHO HESLA", "Pozor: bez hlavního hesla kalvor nepůjde obnovit.",
                             "AES-128 šifrování    Verze 20"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    // Without a vault file there are two fields, password and confirmation; with one, the unlock
    // screen has a single field.
    EXPECT_EQ(app->centralWidget()->findChildren<QLineEdit*>().size(), 2);
}

// Without a settings file the window starts in the system's language when it is one of ours
// (LC_ALL, LC_MESSAGES, LANG: the first that is set), otherwise in Czech.
TEST_F(WindowTest, TheFirstStartSpeaksTheSystemsLanguage) {
    // An empty string in the first three columns means the variable is unset. The row with de_AT,
    // sk_SK and en_US gives German because LC_ALL comes first. The row with fr_FR and de_DE gives
    // Czech: the first variable that is set decides even when its language is not offered, and
    // LANG is not tried after it.
    struct Row {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* language;
        const char* subtitle;
    };
    const Row rows[] = {
        {"", "", "de_DE.UTF-8", "de", "Lege einen neuen Tresor mit einem Master-Passwort an"},
        {"", "", "sk_SK", "sk", "Vytvor nový kalvor zadaním hlavného hesla"},
        {"", "", "es_ES.UTF-8", "es", "Crea una bóveda nueva introduciendo una contraseña maestra"},
        {"", "", "en_US.UTF-8", "en", "Create a new vault by entering a master password"},
        {"", "", "fr_FR.UTF-8", "cs", "Vytvoř nový kalvor zadáním hlavního hesla"},
        {"", "", "C", "cs", "Vytvoř nový kalvor zadáním hlavního hesla"},
        {"de_AT.UTF-8", "sk_SK", "en_US", "de", "Lege einen neuen Tresor mit einem Master-Passwort an"},
        {"", "es_ES", "de_DE", "es", "Crea una bóveda nueva introduciendo una contraseña maestra"},
        {"fr_FR", "", "de_DE", "cs", "Vytvoř nový kalvor zadáním hlavního hesla"},
    };
    // An empty value removes the variable instead of setting it to an empty string, so a row also
    // clears what the row before it left behind.
    const auto set = [](const char* name, const char* value) {
        if (*value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.lc_all) + "/" + row.lc_messages + "/" + row.lang);
        set("LC_ALL", row.lc_all);
        set("LC_MESSAGES", row.lc_messages);
        set("LANG", row.lang);
        // The language is picked while the window starts, so each row needs a window of its own,
        // opened after the variables are set.
        start();
        EXPECT_EQ(fields_of(*app).language_id, row.language);
        EXPECT_TRUE(label_texts(app->centralWidget()).contains(QString::fromUtf8(row.subtitle)));
        // This also keeps the rows independent: a settings file written by one row would count as
        // a stored choice and override the variables of the rows after it.
        EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE()));
        app.reset();
    }
    set("LC_ALL", "");
    set("LC_MESSAGES", "");
    set("LANG", "de_DE.UTF-8");
    save_settings("petroleum", "sk");  // a stored choice wins over the system's
    start();
    EXPECT_EQ(fields_of(*app).language_id, "sk");
    app.reset();
    // The environment belongs to the process and outlives this test; without this line the German
    // LANG set above would stay in force.
    setenv("LANG", "C.UTF-8", 1);
}

// The login and create screens offer the language: chosen there, it applies at once, is saved,
// and what was typed stays.
TEST_F(WindowTest, TheCreateScreensLanguageChoiceSwitchesAtOnce) {
    start();
    auto* choice = app->findChild<QComboBox*>("login_language_choice");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->currentText(), "Čeština");
    EXPECT_EQ(choice->accessibleName(), "Jazyk");
    EXPECT_NE(choice->focusPolicy() & Qt::TabFocus, 0);
    // Typed before the switch, so that the check further down can tell whether the text was
    // carried over to the screen in the new language.
    login_of(*app)->master_password_var.set("typed password 1");
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Down);  // Slovenčina, then English, then Deutsch at the end
    // The second key goes to the same combo box, so the widget has to survive the change of
    // language made by the first key until events are pumped.
    QTest::keyClick(choice, Qt::Key_End);
    pump();
    EXPECT_EQ(fields_of(*app).language_id, "de");
    EXPECT_EQ(app->windowTitle(), "Passwortmanager v20");
    EXPECT_TRUE(label_texts(app->centralWidget()).contains("MASTER-PASSWORT"));
    EXPECT_EQ(login_of(*app)->master_password_var.get(), "typed password 1");
    // Looked up afresh, because switching the language may replace the login screen's widgets and
    // the earlier pointer may no longer be valid.
    auto* again = app->findChild<QComboBox*>("login_language_choice");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->currentText(), "Deutsch");
    EXPECT_EQ(again->accessibleName(), "Sprache");
    EXPECT_TRUE(again->hasFocus());
    // The whole file is compared, so the switch must store the language and leave the colour
    // scheme at petroleum.
    EXPECT_EQ(read_file(SETTINGS_FILE()), settings_document("petroleum", "de"));
    // QLocale() returns the process-wide default locale, which Qt uses for texts and formats of
    // its own.
    EXPECT_EQ(QLocale().language(), QLocale::German) << "Qt's own dialogs follow";
}

// The login's own checks and the copy box speak the chosen language, not Czech.
TEST_F(WindowTest, LoginChecksAndTheCopyBoxSpeakTheUsersLanguage) {
    struct Row {
        const char* language;
        const char* too_short;
        const char* copied_title;
        const char* copied_starts;
    };
    const Row rows[] = {
        {"en", "The master password should have at least 8 characters.", "Copied", "The password was copied"},
        {"de", "Das Master-Passwort sollte mindestens 8 Zeichen haben.", "Kopiert", "Das Passwort wurde"},
        {"sk", "Hlavné heslo by malo mať aspoň 8 znakov.", "Skopírované", "Heslo bolo skopírované"},
    };
    // One vault serves all three rows; only the settings file changes between them.
    make_vault({PasswordEntry("Banka", "jan", "heslo-123")});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        save_settings("petroleum", row.language);
        platform.boxes.clear();
        start();
        // Five characters are fewer than the eight required. A vault exists here, so this shows
        // that unlocking checks the length too, and the single box shows that no failed attempt on
        // the vault is reported as well.
        login_of(*app)->master_password_var.set("short");
        app->_unlock_vault();
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].message, row.too_short);
        login();
        // Copying works on the selected record, so one has to be selected first.
        app->_select_entry(fields_of(*app).vault->entries[0].id);
        app->_copy_password();
        // The last box is read because the list still holds the one about the short password.
        EXPECT_EQ(platform.boxes.back().title, row.copied_title);
        EXPECT_TRUE(platform.boxes.back().message.startsWith(row.copied_starts))
            << platform.boxes.back().message.toStdString();
        EXPECT_TRUE(platform.boxes.back().message.contains("20")) << "the seconds are filled in";
        app.reset();
        pump();
    }
}

TEST_F(WindowTest, StoredLanguageAndSchemeApplyAtStart) {
    save_settings("forest", "en");
    make_vault({});
    start();
    EXPECT_EQ(app->windowTitle(), "Password Manager v20");
    // The background colour stands for the whole scheme: it shows that forest was loaded and not
    // the default petroleum.
    EXPECT_EQ(fields_of(*app).colors.at("bg"), "#153522");
    const QStringList texts = label_texts(app->centralWidget());
    EXPECT_TRUE(texts.contains("Unlock your vault with the master password"));
    EXPECT_FALSE(texts.contains("CONFIRM MASTER PASSWORD"));
    EXPECT_EQ(app->centralWidget()->findChildren<QLineEdit*>().size(), 1);
}

// Each row breaks one rule or several, and the single box shows which check comes first: length,
// then spaces at the ends, control characters, a missing confirmation, and last a mismatch.
TEST_F(WindowTest, CreateValidationInOrderWritesNothing) {
    start();
    // Seven spaces are reported as too short, nine pass the length check and fail on the edge
    // spaces. A tab at the end counts as an edge space before it counts as a control character.
    // The Esc row has no confirmation either, yet the character is reported first. The last row
    // differs by one trailing space, so the confirmation is compared untrimmed.
    struct Case {
        const char* password;
        const char* confirmation;
        BoxKind kind;
        const char* title;
        const char* message;
    } cases[] = {
        {"", "", BoxKind::Warning, "Slabé hlavní heslo", "Hlavní heslo by mělo mít alespoň 8 znaků."},
        {"sevench", "sevench", BoxKind::Warning, "Slabé hlavní heslo",
         "Hlavní heslo by mělo mít alespoň 8 znaků."},
        {"       ", "", BoxKind::Warning, "Slabé hlavní heslo", "Hlavní heslo by mělo mít alespoň 8 znaků."},
        {"         ", "", BoxKind::Warning, "Neplatné hlavní heslo",
         "Hlavní heslo nesmí začínat ani končit mezerou."},
        {"password1\t", "", BoxKind::Warning, "Neplatné hlavní heslo",
         "Hlavní heslo nesmí začínat ani končit mezerou."},
        {"pass\x1bword1", "", BoxKind::Warning, "Neplatné hlavní heslo",
         "Hlavní heslo nesmí obsahovat řídicí znaky (například tabulátor, Esc nebo znak NUL)."},
        {"pass\u009bword1", "pass\u009bword1", BoxKind::Warning, "Neplatné hlavní heslo",
         "Hlavní heslo nesmí obsahovat řídicí znaky (například tabulátor, Esc nebo znak NUL)."},
        {"password1", "", BoxKind::Warning, "Chybí potvrzení hesla",
         "Zadej hlavní heslo ještě jednou pro potvrzení."},
        {"password1", "password1 ", BoxKind::Error, "Hesla se neshodují",
         "Zadaná hlavní hesla se neshodují. Kalvor nebyl vytvořen."},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the count of one below covers this attempt alone.
        platform.boxes.clear();
        login_of(*app)->master_password_var.set(QString::fromUtf8(c.password));
        login_of(*app)->master_password_confirm_var.set(QString::fromUtf8(c.confirmation));
        app->_unlock_vault();
        ASSERT_EQ(platform.boxes.size(), 1u) << c.password;
        EXPECT_EQ(platform.boxes[0].kind, c.kind) << c.password;
        EXPECT_EQ(platform.boxes[0].title, QString::fromUtf8(c.title)) << c.password;
        EXPECT_EQ(platform.boxes[0].message, QString::fromUtf8(c.message)) << c.password;
        EXPECT_EQ(login_of(*app)->master_password_var.get(), QString::fromUtf8(c.password))
            << "the field keeps its text";
    }
    // Checked once after all the cases: had a single one of them created the vault, the file would
    // still be there.
    EXPECT_FALSE(std::filesystem::exists(VAULT_FILE()));
    EXPECT_EQ(fields_of(*app).current_view, "login");
}

TEST_F(WindowTest, CreateOpensTheMainScreenAndStartsTheLockTimer) {
    start();
    login("eight ch");  // exactly 8 characters, spaces inside allowed
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_TRUE(std::filesystem::exists(VAULT_FILE()));
    EXPECT_EQ(fields_of(*app).current_view, "list");
    EXPECT_TRUE(fields_of(*app).is_unlocked);
    EXPECT_TRUE(fields_of(*app).auto_lock_job.isActive());
    // 300000 ms is five minutes, the interval used when nothing has changed it.
    EXPECT_EQ(fields_of(*app).auto_lock_job.interval(), 300000);
    EXPECT_EQ(app->sidebar_count_var()->get(), "0 záznamů");
    EXPECT_FALSE(fields_of(*app).selected_entry_id);
}

TEST_F(WindowTest, WrongPasswordShowsTheVaultsMessage) {
    make_vault({PasswordEntry("Bank", "me", "pw")});
    start();
    // Long enough to pass the length check, so the refusal comes from opening the vault itself.
    login("wrong password");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes[0].title, "Nelze odemknout");
    EXPECT_EQ(platform.boxes[0].message, "Neplatné hlavní heslo nebo poškozený kalvor.");
    EXPECT_EQ(login_of(*app)->master_password_var.get(), "wrong password");
    EXPECT_EQ(fields_of(*app).current_view, "login");
    EXPECT_FALSE(fields_of(*app).is_unlocked);
}

// The case is decided again at each attempt, not when the screen was built.
TEST_F(WindowTest, VaultRemovedAfterTheUnlockScreenWasBuilt) {
    make_vault({});
    start();
    // The screen on display was built for unlocking and has no confirmation field, but the attempt
    // finds no vault file and follows the path for creating one. It therefore stops at the missing
    // confirmation.
    std::filesystem::remove(VAULT_FILE());
    // The vault's real password passes the checks on length and characters, so the attempt gets as
    // far as the confirmation.
    login_of(*app)->master_password_var.set(QString::fromStdString(kMaster));
    app->_unlock_vault();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].title, "Chybí potvrzení hesla");
}

TEST_F(WindowTest, EnterStartsExactlyOneAttemptAfterManyRebuilds) {
    make_vault({});
    start();
    login();
    // The start and the four locks build five login screens in all. If each left its Enter binding
    // behind, one key press would start five attempts.
    for (int i = 0; i < 3; ++i) {
        app->_lock_application(false);
        pump();
        login();
    }
    app->_lock_application(false);
    pump();
    EXPECT_TRUE(platform.boxes.empty()) << "the sidebar lock shows no message";
    QWidget* field = app->centralWidget()->findChild<QLineEdit*>();
    app->activateWindow();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);  // empty field: nothing happens
    EXPECT_TRUE(platform.boxes.empty());
    // A password that is too short yields one box per attempt and keeps the login screen open, so
    // the number of boxes equals the number of attempts.
    login_of(*app)->master_password_var.set("short");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(platform.boxes.size(), 1u) << "one binding, one attempt";

    // The main screen has no Enter handling.
    platform.boxes.clear();
    login();
    QTest::keyClick(app->centralWidget(), Qt::Key_Return);
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(fields_of(*app).current_view, "list");
}

TEST_F(WindowTest, InactivityLockSaysSoInTheUsersLanguage) {
    struct Row {
        const char* language;
        const char* message;
        const char* title;
    };
    const Row rows[] = {
        {"cs", "Aplikace byla kvůli nečinnosti uzamčena.", "Automatické uzamčení"},
        {"de", "Die Anwendung wurde wegen Inaktivität gesperrt.", "Automatische Sperre"},
        {"en", "The app was locked due to inactivity.", "Auto lock"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        save_settings("petroleum", row.language);
        platform.boxes.clear();
        start();
        // Set before login(), because unlocking starts the timer with this value; 40 ms lets the
        // lock come by itself without a long wait.
        fields_of(*app).auto_lock_interval_ms = 40;
        login();
        EXPECT_TRUE(pump_until([&] { return fields_of(*app).current_view == "login"; }));
        EXPECT_FALSE(fields_of(*app).is_unlocked);
        // Locking must drop the decrypted records as well as the key, not just change the screen.
        EXPECT_TRUE(fields_of(*app).vault->entries.empty());
        EXPECT_FALSE(fields_of(*app).vault->is_unlocked());
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].message, row.message);
        EXPECT_EQ(platform.boxes[0].title, row.title);
        app.reset();
        pump();
    }
}

TEST_F(WindowTest, ActivityRestartsTheTimerExceptWheelOverTheList) {
    make_vault({PasswordEntry("Bank", "me", "pw")});
    start();
    // These two actions happen before unlocking and must not start the timer. The letter typed
    // here is overwritten when the password is set below.
    QTest::keyClick(app->centralWidget()->findChild<QLineEdit*>(), Qt::Key_A);
    QTest::mouseMove(app->centralWidget(), QPoint(10, 10));
    EXPECT_FALSE(fields_of(*app).auto_lock_job.isActive()) << "no timer while locked";
    login_of(*app)->master_password_var.set(QString::fromStdString(kMaster));
    app->_unlock_vault();
    pump();
    ASSERT_TRUE(fields_of(*app).auto_lock_job.isActive());

    fields_of(*app).auto_lock_job.start(1000);  // as if 299 seconds had passed
    // The event is built by hand and sent straight to the widget, so the result does not depend on
    // where the real pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), app->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(app->centralWidget(), &move);
    // A restart puts the full 300000 ms back, so more than 299000 remain even if the check comes
    // up to a second late. Without a restart at most 1000 would be left.
    EXPECT_GT(fields_of(*app).auto_lock_job.remainingTime(), 299000);

    // Presses of a key or a mouse button count; their releases do not.
    QWidget* target = app->centralWidget();
    const QPointF at(5, 5);
    // Each step builds its event when it runs, and the unique_ptr keeps ownership, since sendEvent
    // does not delete what it is given.
    struct Step {
        const char* name;
        std::function<std::unique_ptr<QEvent>()> make;
        bool activity;
    } steps[] = {
        {"key press",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"); }, true},
        {"key press with a modifier",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier); },
         true},
        {"key release",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"); },
         false},
        {"left button press",
         [&] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
         },
         true},
        {"right button press",
         [&] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                                  Qt::RightButton, Qt::RightButton, Qt::NoModifier);
         },
         true},
        {"button release",
         [&] {
             // The buttons argument is the state after the event, so a release of the only pressed
             // button carries NoButton, while the presses above include their own button.
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
         },
         false},
    };
    for (const auto& step : steps) {
        // Wound down again before each step; otherwise the restart caused by an earlier press
        // would make a release look like activity.
        fields_of(*app).auto_lock_job.start(1000);
        const auto event = step.make();
        QApplication::sendEvent(target, event.get());
        if (step.activity)
            EXPECT_GT(fields_of(*app).auto_lock_job.remainingTime(), 299000) << step.name;
        else
            EXPECT_LT(fields_of(*app).auto_lock_job.remainingTime(), 100000) << step.name;
    }
    // Still on the list, so the timer did not run out during the steps, although each of them left
    // it at one second or restarted it.
    EXPECT_EQ(fields_of(*app).current_view, "list");

    fields_of(*app).auto_lock_job.start(1000);
    // A scroll area receives wheel events on its viewport, so the event is sent there and not to
    // the canvas. An angle of -120 is one notch downwards.
    QWidget* viewport = app->list_canvas()->viewport();
    const QPointF inside(20, 20);
    QWheelEvent wheel(inside, viewport->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_LT(fields_of(*app).auto_lock_job.remainingTime(), 100000)
        << "a wheel turn over the list is no activity";

    // The first widget found under the central widget serves as a place outside the list, where
    // the same wheel turn does count as activity.
    QWidget* sidebar = app->centralWidget()->findChildren<QWidget*>().front();
    QWheelEvent elsewhere(QPointF(5, 5), sidebar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(sidebar, &elsewhere);
    EXPECT_GT(fields_of(*app).auto_lock_job.remainingTime(), 299000);
}

// A lock while a box of another operation is open: when the box closes, the operation leaves the
// login screen standing and does not touch the locked vault.
TEST_F(WindowTest, OperationResumingAfterALockTouchesNothing) {
    make_vault({});
    start();
    login();
    app->_new_entry();
    panel_of(*app)->title_var->set("Mail");
    panel_of(*app)->password_var->set("secret");
    // Runs while a box is open. It reacts to the message about the saved record alone, so the box
    // that the lock opens in turn does not trigger a second lock.
    platform.while_open = [this](const TestPlatform::Box& box) {
        if (box.message == "Záznam byl uložen.") app->_auto_lock_due_to_inactivity();
    };
    // The record is saved, its box opens and the lock strikes inside it; then the box closes and
    // this call carries on with the vault locked and the form gone.
    app->_add_entry_from_form();
    pump();
    EXPECT_EQ(fields_of(*app).current_view, "login");
    EXPECT_FALSE(fields_of(*app).vault->is_unlocked());
    // The lock's box is the last one, so the resumed operation reported nothing more, neither
    // success nor error.
    EXPECT_EQ(platform.boxes.back().title, "Automatické uzamčení");
}

TEST_F(WindowTest, ClearingTheWindowCancelsThePendingSearch) {
    make_vault({PasswordEntry("Bank", "me", "pw")});
    start();
    login();
    fields_of(*app).search_var->set("ban");
    // Without a pending search the check after the lock would pass without proving anything.
    ASSERT_TRUE(fields_of(*app).search_refresh_job.isActive());
    app->_lock_application(false);
    // No events are pumped in between, so the lock itself must stop the job. Fired later, it would
    // refresh a list that no longer exists, as the null canvas shows.
    EXPECT_FALSE(fields_of(*app).search_refresh_job.isActive());
    EXPECT_EQ(app->list_canvas(), nullptr);
}

TEST_F(WindowTest, SettingsAndWindowIconSurviveWithoutIconFiles) {
    start();
    // The test binary has no icon files beside it: the window still opens, without a custom icon.
    EXPECT_FALSE(fields_of(*app).window_icon.has_value());
    EXPECT_TRUE(app->isVisible());
}

// The box shown when Argon2id or Fernet is missing: the failure, the cause, the advice and the
// command itself, each its own paragraph, in every language.
TEST(MissingDependencyBox, FourOneLineParagraphsEndingWithTheCommand) {
    EXPECT_TRUE(missing_dependency_message("cs").startsWith("Aplikaci nelze spustit.\n\n"));
    for (const auto& language : LANGUAGES) {
        const QString message = missing_dependency_message(language.id);
        const QStringList paragraphs = message.split(QStringLiteral("\n\n"));
        // An assertion, not an expectation, because the lines below index up to paragraph 3 and
        // would read past the end of a shorter list.
        ASSERT_EQ(paragraphs.size(), 4) << message.toStdString();
        EXPECT_EQ(paragraphs[0].toStdString(), translate(language.id, "err_cannot_start"));
        EXPECT_TRUE(paragraphs[1].contains("Argon2id"));
        for (const QString& paragraph : paragraphs) {
            EXPECT_FALSE(paragraph.trimmed().isEmpty());
            // Splitting on two newlines leaves a single or a third newline inside a paragraph, and
            // this check catches both.
            EXPECT_FALSE(paragraph.contains('\n')) << paragraph.toStdString();
        }
        // The command must open its paragraph, with no words of introduction before it, whatever
        // the language.
        EXPECT_TRUE(paragraphs[3].startsWith("sudo apt-get install ")) << paragraphs[3].toStdString();
    }
}
