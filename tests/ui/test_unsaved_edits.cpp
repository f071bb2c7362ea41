// SPDX-License-Identifier: GPL-3.0-or-later
// An edit typed into the detail form is never dropped without the user's word.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "ui/screens/entry_card.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

// Checks that text typed into the detail form survives each action that would replace it, unless
// the user agrees to drop it. The fixture stores two records and logs in, so a test starts on the
// main screen. A test types through the panel's variables, runs an action through run_answering,
// which presses a key on the question that may come up, and then looks at the selection, the form
// and the vault. An empty title from run_answering means that no question was seen. The answering
// key has to be armed before the action, since the question can hold the action up until it is
// answered.
class UnsavedEditsTest : public WindowTest {
protected:
    PasswordEntry work{"Mail", "me", "pw1", "https://mail.example", "", CATEGORY_WORK};
    PasswordEntry personal{"Bank", "me", "pw2", "https://bank.example", "", CATEGORY_PERSONAL};

    void SetUp() override {
        // The work record goes first: tests that never call reset() count on the form showing
        // "Mail" right after the login.
        make_vault({work, personal});
        start();
        login();
    }
    // The main screen with the work record shown, all categories, nothing typed.
    void reset() {
        // The lock case ends at the login screen, so the next round has to unlock again before a
        // main screen can be built.
        if (fields_of(*app).current_view != "list") login();
        for (auto* d : app->findChildren<QDialog*>())
            if (d->isVisible()) d->reject();
        fields_of(*app).active_category_filter = CATEGORY_ALL;
        fields_of(*app).selected_entry_id = work.id;
        fields_of(*app).is_creating_new_entry = false;
        // Building the screen anew takes the selection and filter set above and puts a fresh form
        // in place of one that may still hold typed text.
        app->_build_main_screen();
        pump();
    }
    // A press on the card of `id`, where a person would click.
    static void press_card(PasswordManagerApp& a, const std::string& id) {
        const QRect card = a.list_canvas()->card_rect(a.list_canvas()->records()->row_of(id));
        QTest::mousePress(a.list_canvas()->viewport(), Qt::LeftButton, {}, card.center());
    }
    std::string current_list_id() const {
        return app->list_canvas() ? app->list_canvas()
                                        ->records()
                                        ->index(app->list_canvas()->keyboard_row())
                                        .data(ENTRY_ID_ROLE)
                                        .toString()
                                        .toStdString()
                                  : std::string();
    }
    bool settings_open() const {
        // A closed dialog can still be a child of the window, so being found is not enough; it has
        // to be visible.
        for (auto* d : app->findChildren<QDialog*>("settings_dialog"))
            if (d->isVisible()) return true;
        return false;
    }
    // Runs `action` while a question, if one comes, is answered with `key`; returns its title.
    QString run_answering(Qt::Key key, const std::function<void()>& action) {
        QString title;
        const auto answered = answer_next_dialog(key, &title);
        action();
        // The result is not checked, because running out of time is the expected end when no
        // question comes; the title then stays empty.
        pump_until([&answered] { return *answered; });
        pump();
        return title;
    }
};

TEST_F(UnsavedEditsTest, EveryGuardedActionAsksAndNoKeepsTheFormAsItWas) {
    // Each case pairs an action with a test of its effect. That test must be false after "no" and
    // true after "yes", so it has to look at something the action itself changes.
    const struct {
        const char* action;
        std::function<void(PasswordManagerApp&)> run;
        std::function<bool(PasswordManagerApp&)> done;
    } cases[] = {
        {"card click", [this](auto& a) { press_card(a, personal.id); },
         [this](auto& a) { return fields_of(a).selected_entry_id == personal.id; }},
        {"keyboard move",
         [](auto& a) {
             a.list_canvas()->setFocus();
             QTest::keyClick(a.list_canvas(), Qt::Key_Down);
         },
         [this](auto& a) { return fields_of(a).selected_entry_id == personal.id; }},
        {"filter change", [](auto& a) { a._set_category_filter(CATEGORY_PERSONAL); },
         [](auto& a) { return fields_of(a).active_category_filter == CATEGORY_PERSONAL; }},
        {"+ Nový záznam", [](auto& a) { a._new_entry(); },
         [](auto& a) { return fields_of(a).is_creating_new_entry; }},
        {"the Kalvor item", [](auto& a) { a._show_vault_home(); },
         [](auto& a) { return panel_of(a)->title_var->get() == "Mail"; }},
        {"lock", [](auto& a) { a._lock_application(false); },
         [](auto& a) { return fields_of(a).current_view == "login"; }},
        {"settings", [](auto& a) { a._open_settings_dialog(); }, [this](auto&) { return settings_open(); }},
        {"import", [](auto& a) { a._import_chrome_csv(); },
         [this](auto&) { return platform.file_dialogs > 0; }},
    };
    platform.next_file.clear();  // the import's file dialog is cancelled
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        reset();
        // The count starts at zero for each case, so the import's check sees only a file dialog
        // opened in its own round.
        platform.file_dialogs = 0;
        panel_of(*app)->title_var->set("Mail, edited");
        EXPECT_EQ(run_answering(Qt::Key_Escape, [&] { c.run(*app); }), "Neuložené změny");
        EXPECT_FALSE(c.done(*app)) << "no cancels the action";
        ASSERT_EQ(fields_of(*app).current_view, "list");
        EXPECT_EQ(panel_of(*app)->title_var->get(), "Mail, edited") << "no keeps the form as it was";
        EXPECT_EQ(fields_of(*app).selected_entry_id, work.id);
        EXPECT_EQ(current_list_id(), work.id) << "the list's current card is the one the form shows";

        // The same action runs a second time on the form that "no" left edited, so the question
        // must come again.
        EXPECT_EQ(run_answering(Qt::Key_Return, [&] { c.run(*app); }), "Neuložené změny");
        EXPECT_TRUE(c.done(*app)) << "yes goes on";
        // After the lock there is no detail form to read, so the title is compared only while the
        // list is shown.
        if (fields_of(*app).current_view == "list") {
            EXPECT_NE(panel_of(*app)->title_var->get(), "Mail, edited");
        }
    }
    // A second vault reads the file from disk, so the check does not rest on what the window holds
    // in memory.
    Vault reread;
    reread.unlock(kMaster);
    EXPECT_EQ(reread.find_by_id(work.id)->title, "Mail") << "the edit was never saved";
}

TEST_F(UnsavedEditsTest, OnlyARealEditAsks) {
    // Typed and typed back, or a new record with nothing typed: nothing to lose.
    panel_of(*app)->title_var->set("Mail!");
    panel_of(*app)->title_var->set("Mail");
    EXPECT_EQ(run_answering(Qt::Key_Escape, [&] { app->_select_entry(personal.id); }), "");
    EXPECT_EQ(fields_of(*app).selected_entry_id, personal.id);
    app->_new_entry();
    app->_set_detail_category(CATEGORY_WORK);  // the chip alone is no typed text
    EXPECT_EQ(run_answering(Qt::Key_Escape, [&] { app->_select_entry(work.id); }), "");
    EXPECT_EQ(fields_of(*app).selected_entry_id, work.id);

    // A changed category of a stored record is an edit; so is any text in a new record.
    app->_set_detail_category(CATEGORY_FAVORITE);
    // Escape keeps the changed category, and no new record is begun.
    EXPECT_EQ(run_answering(Qt::Key_Escape, [&] { app->_new_entry(); }), "Neuložené změny");
    EXPECT_FALSE(fields_of(*app).is_creating_new_entry);
    app->_cancel_detail_edit();  // cancel is the user's own way to drop an edit: no question
    app->_new_entry();
    panel_of(*app)->note_text->setPlainText("a note");
    EXPECT_EQ(run_answering(Qt::Key_Escape, [&] { app->_select_entry(personal.id); }), "Neuložené změny");
    EXPECT_TRUE(fields_of(*app).is_creating_new_entry);
    EXPECT_EQ(panel_of(*app)->note_text->toPlainText(), "a note");
}

TEST_F(UnsavedEditsTest, TheQuestionSpeaksTheUsersLanguage) {
    fields_of(*app).language_id = "de";
    panel_of(*app)->title_var->set("Mail, edited");
    QString message;
    // The timer is set first because _new_entry() does not return until the question is closed.
    // Escape closes it, and the label texts are by then in message, each followed by "|".
    QTimer::singleShot(20, [&message] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        for (auto* label : dialog->findChildren<QLabel*>()) message += label->text() + "|";
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    app->_new_entry();
    EXPECT_EQ(message, "Ungespeicherte Änderungen|Ungespeicherte Änderungen verwerfen?|");
}

TEST_F(UnsavedEditsTest, TheInactivityLockDiscardsWithoutAQuestion) {
    panel_of(*app)->title_var->set("Mail, edited");
    fields_of(*app).auto_lock_interval_ms = 30;
    QString question;
    // Armed only to catch a question that should not come: if one did, its title would land in
    // question and fail the check below.
    answer_next_dialog(Qt::Key_Escape, &question);
    // The timer is started again so that it runs with the 30 ms set above.
    app->_reset_auto_lock_timer();
    ASSERT_TRUE(pump_until([this] { return fields_of(*app).current_view == "login"; }));
    pump(40);
    EXPECT_EQ(question, "");
    EXPECT_EQ(platform.boxes.back().title, "Automatické uzamčení");
    // The normal interval is back before the login, so that the short one cannot lock the window
    // again during the last checks.
    fields_of(*app).auto_lock_interval_ms = AUTO_LOCK_SECONDS * 1000;
    login();
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Mail") << "the edit is gone, and was not saved";
    EXPECT_EQ(fields_of(*app).vault->find_by_id(work.id)->title, "Mail");
}
