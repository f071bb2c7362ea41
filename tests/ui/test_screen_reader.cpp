// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader gets it: the accessible tree of every screen and dialog, read
// through Qt's own accessibility interfaces, and the focus events Qt sends while the keyboard
// alone goes through a day's work.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "core/app/translations.hpp"
#include "ui/app/widgets.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

std::string describe(QAccessibleInterface* node) {
    QObject* object = node->object();
    std::string out = "role " + std::to_string(node->role());
    if (object)
        out +=
            std::string(" ") + object->metaObject()->className() + " #" + object->objectName().toStdString();
    out += " \"" + node->text(QAccessible::Name).toStdString() + "\"";
    return out;
}

// Every visible object under `root`, depth first.
void walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit) {
    if (!root || root->state().invisible) return;
    visit(root);
    for (int i = 0; i < root->childCount(); ++i) walk(root->child(i), visit);
}

// Focusable objects a screen reader could only call by their kind.
std::vector<std::string> unnamed(QWidget* window) {
    std::vector<std::string> faults;
    walk(accessible(window), [&](QAccessibleInterface* node) {
        if (node->state().focusable && node->text(QAccessible::Name).trimmed().isEmpty())
            faults.push_back(describe(node));
    });
    return faults;
}

// The objects marked focused that hold no focused object themselves: what a screen reader takes
// for the focus. A list and its current row count once, as the row.
std::vector<QAccessibleInterface*> focused(QWidget* window) {
    // Qt tells a list's interface of new rows only while a screen reader listens, which none does
    // here: the lists are read afresh.
    for (auto* view : window->findChildren<QAbstractItemView*>())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible(view)));
    std::vector<QAccessibleInterface*> all;
    walk(accessible(window), [&](QAccessibleInterface* node) {
        // A scroll area's viewport hands its focus to the area (a note, a list): one object.
        auto* widget = qobject_cast<QWidget*>(node->object());
        if (node->state().focused && !(widget && widget->focusProxy())) all.push_back(node);
    });
    std::vector<QAccessibleInterface*> leaves;
    for (QAccessibleInterface* node : all) {
        bool holds_another = false;
        for (QAccessibleInterface* other : all)
            for (QAccessibleInterface* up = other->parent(); up && !holds_another; up = up->parent())
                holds_another = up == node;
        if (!holds_another) leaves.push_back(node);
    }
    return leaves;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "\n  " + line;
    return out;
}

}  // namespace

class ScreenReaderTest : public WindowTest {
protected:
    QWidget* focus() const { return QApplication::focusWidget(); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = focus() ? focus() : app.get();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        pump();
    }
    // Exactly one object is focused, the one the keyboard is in (the current row when it is in a list).
    QAccessibleInterface* expect_one_focus(const std::string& step) {
        QWidget* window = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : app.get();
        const auto leaves = focused(window);
        std::vector<std::string> names;
        for (auto* leaf : leaves) names.push_back(describe(leaf));
        EXPECT_EQ(leaves.size(), 1u) << step << joined(names);
        if (leaves.size() != 1) return nullptr;
        QObject* object = leaves.front()->object();
        if (!object && leaves.front()->parent()) object = leaves.front()->parent()->object();  // a row
        EXPECT_EQ(object, focus()) << step << joined(names);
        EXPECT_FALSE(leaves.front()->text(QAccessible::Name).isEmpty()) << step << joined(names);
        return leaves.front();
    }
    std::vector<PasswordEntry> records() {
        return {PasswordEntry("Banka", "jan", "Heslo-banka-1", "https://banka.cz", "", CATEGORY_WORK),
                PasswordEntry("Pošta", "eva", "kratke"), PasswordEntry("Sklad", "ota", "kratke")};
    }
};

TEST_F(ScreenReaderTest, EveryScreenAndDialogNamesWhatTakesTheFocus) {
    const auto expect_named = [](QWidget* window, const std::string& what) {
        const auto faults = unnamed(window);
        EXPECT_TRUE(faults.empty()) << what << joined(faults);
    };
    start();
    expect_named(app.get(), "login, create");
    make_vault(records());
    app->_build_login_screen();
    pump();
    expect_named(app.get(), "login, unlock");
    login();
    expect_named(app.get(), "main screen");
    app->_show_password_check();
    pump();
    expect_named(app.get(), "password check");
    app->_show_vault_home();
    pump();

    app->_open_settings_dialog();
    pump();
    auto* settings = app->findChild<QDialog*>("settings_dialog");
    ASSERT_NE(settings, nullptr);
    expect_named(settings, "settings");
    // The drop-downs: named by their labels, their value in the description too.
    auto* scheme = settings->findChild<QComboBox*>("scheme_choice");
    EXPECT_EQ(accessible(scheme)->text(QAccessible::Name), "Barevné schéma");
    EXPECT_EQ(accessible(scheme)->text(QAccessible::Description), "Petrolejová");
    scheme->setCurrentIndex(1);
    EXPECT_EQ(accessible(scheme)->text(QAccessible::Description), "Malinová");
    EXPECT_EQ(accessible(settings->findChild<QComboBox*>("language_choice"))->text(QAccessible::Name),
              "Jazyk");
    settings->reject();
    pump();

    app->_open_change_master_password_form();
    pump();
    expect_named(app->findChild<QDialog*>("change_master_password_dialog"), "change of the master password");
    app->findChild<QDialog*>("change_master_password_dialog")->reject();

    fields_of(*app).vault->entries[1].title = "Pošta 2";  // a second backup
    fields_of(*app).vault->save();
    app->_open_restore_backup_dialog();
    pump();
    auto* restore = app->findChild<QDialog*>("restore_backup_dialog");
    ASSERT_NE(restore, nullptr);
    expect_named(restore, "restore");
    EXPECT_EQ(accessible(restore->findChild<QListWidget*>("backup_list"))->text(QAccessible::Name),
              app->_t("restore_backup_title"));
    restore->reject();

    // The modal ones, read while they are open.
    bool seen = false;
    QTimer::singleShot(20, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        expect_named(dialog, "backup password");
        EXPECT_EQ(accessible(dialog->findChild<QLineEdit*>("backup_password"))->text(QAccessible::Name),
                  app->_t("backup_password"));
        dialog->reject();
    });
    app->_ask_backup_password();
    EXPECT_TRUE(seen);
    seen = false;
    QTimer::singleShot(20, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        expect_named(dialog, "question");
        dialog->reject();
    });
    app->_confirm_dialog(app->_t("delete_confirm_message"), app->_t("confirm_delete"));
    EXPECT_TRUE(seen);

    // An empty list: its text as the list's description and in a label that takes the list's place.
    fields_of(*app).vault->entries.clear();
    fields_of(*app).vault->save();
    QApplication::setActiveWindow(app.get());  // the question's window has gone
    app->_build_main_screen();
    pump();
    expect_named(app.get(), "main screen, no records");
    QAccessibleInterface* list = accessible(app->list_canvas());
    EXPECT_EQ(list->text(QAccessible::Description), "Žádné záznamy");
    EXPECT_FALSE(list->state().focusable);
    auto* placeholder = app->list_canvas()->findChild<QLabel*>("empty_list_title");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(accessible(placeholder)->state().focusable);
    EXPECT_EQ(accessible(placeholder)->text(QAccessible::Name), "Žádné záznamy");
    app->search_entry()->setFocus();
    for (int i = 0; i < 3 && focus() != placeholder; ++i) press(Qt::Key_Tab);
    EXPECT_EQ(focus(), placeholder) << "Tab from the chips reaches the text in the list's place";
}

TEST_F(ScreenReaderTest, RolesSayWhatTheControlsDo) {
    make_vault(records());
    start();
    login();
    // The chips of both groups are radio buttons, one of each group checked and reached by Tab.
    const auto chips_of = [](QWidget* group) {
        QList<QPushButton*> chips;
        for (auto* chip : group->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            if (chip->isVisibleTo(group)) chips << chip;
        return chips;
    };
    QWidget* form_chips = panel_of(*app)->category_buttons.at(CATEGORY_WORK)->parentWidget();
    for (QWidget* group : {static_cast<QWidget*>(app->category_filter_frame()), form_chips}) {
        int checked = 0, stops = 0;
        for (QPushButton* chip : chips_of(group)) {
            QAccessibleInterface* a = accessible(chip);
            EXPECT_EQ(a->role(), QAccessible::RadioButton) << chip->text().toStdString();
            checked += a->state().checked;
            stops += (chip->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
            if (chip->focusPolicy() & Qt::TabFocus) {
                EXPECT_TRUE(a->state().checked);
            }
        }
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(stops, 1);
    }
    // The arrows move along the form's chips and check the one they reach.
    panel_of(*app)->category_buttons.at(CATEGORY_WORK)->setFocus();
    press(Qt::Key_Right);
    EXPECT_EQ(focus(), panel_of(*app)->category_buttons.at(CATEGORY_PERSONAL));
    EXPECT_EQ(panel_of(*app)->category_var->get(), "Osobní");
    EXPECT_TRUE(accessible(focus())->state().checked);
    EXPECT_FALSE(accessible(panel_of(*app)->category_buttons.at(CATEGORY_WORK))->state().checked);
    EXPECT_TRUE((focus()->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) << "the Tab stop moved along";
    press(Qt::Key_Left);
    EXPECT_EQ(panel_of(*app)->category_var->get(), "Práce");
    // And along the filter's: the list follows.
    app->category_filter_frame()->findChildren<QPushButton*>().front()->setFocus();
    answer_next_dialog(Qt::Key_Return);  // the chip moved above is an edit: drop it
    press(Qt::Key_Right);
    EXPECT_EQ(fields_of(*app).active_category_filter, CATEGORY_FAVORITE);
    EXPECT_EQ(focus()->property("category").toString(), "Oblíbené");

    // The sidebar's views: the one shown is checked.
    QAccessibleInterface* home = accessible(app->home_nav_item());
    QAccessibleInterface* check = accessible(app->password_check_nav_item());
    EXPECT_TRUE(home->state().checked);
    EXPECT_FALSE(check->state().checked);
    app->_show_password_check();
    pump();
    EXPECT_FALSE(home->state().checked);
    EXPECT_TRUE(check->state().checked);
    app->_show_vault_home();
    pump();

    // "Ukázat" is a toggle: pressed while the password shows, and named by what it now does.
    auto* show = app->detail_container()->findChild<QPushButton*>("show_password");
    ASSERT_NE(show, nullptr);
    EXPECT_FALSE(accessible(show)->state().pressed);
    EXPECT_EQ(accessible(show)->text(QAccessible::Name), "Ukázat");
    accessible(show)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    pump();
    EXPECT_EQ(panel_of(*app)->password_entry->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(accessible(show)->state().pressed);
    EXPECT_EQ(accessible(show)->text(QAccessible::Name), "Skrýt");
    app->_select_entry(fields_of(*app).vault->entries[1].id);  // another record shows masked again
    pump();
    show = app->detail_container()->findChild<QPushButton*>("show_password");
    ASSERT_NE(show, nullptr);
    EXPECT_FALSE(accessible(show)->state().pressed);
    EXPECT_EQ(show->text(), "Ukázat");
}

// Unlock, search, Down, Tab through the form, the password check and Ctrl+F there, a delete
// answered with Enter: after each key one object is marked focused, the one the keyboard is in; no
// row of a list is focused while the keyboard is elsewhere, and Down from the search focuses a row.
TEST_F(ScreenReaderTest, OneFocusAtATimeAlongADaysKeys) {
    make_vault(records());
    start();
    // A wrong password first: it stays, selected, and the next one typed replaces it.
    QTest::keyClicks(focus(), "spatne heslo");
    press(Qt::Key_Return);
    ASSERT_EQ(fields_of(*app).current_view, "login");
    auto* field = qobject_cast<QLineEdit*>(focus());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->selectedText(), "spatne heslo");
    QTest::keyClicks(focus(), QString::fromStdString(kMaster));
    EXPECT_EQ(login_of(*app)->master_password_var.get(), QString::fromStdString(kMaster));
    press(Qt::Key_Return);
    ASSERT_EQ(fields_of(*app).current_view, "list");
    EXPECT_EQ(focus(), app->search_entry());
    expect_one_focus("after the unlock: the search, no record");

    QTest::keyClicks(focus(), "s");
    pump(SEARCH_DEBOUNCE_MS + 30);
    expect_one_focus("a search typed");

    press(Qt::Key_Down);
    ASSERT_EQ(focus(), app->list_canvas());
    QAccessibleInterface* row = expect_one_focus("Down into the list");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem) << "the record is focused, not the list alone";
    EXPECT_EQ(row->text(QAccessible::Name),
              panel_of(*app)->title_var->get() + ", " + panel_of(*app)->username_var->get());

    for (int i = 0; i < 14; ++i) {
        press(Qt::Key_Tab);
        expect_one_focus("Tab " + std::to_string(i + 1));
    }

    // The password check, opened from its sidebar item.
    app->password_check_nav_item()->setFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(fields_of(*app).showing_password_check);
    expect_one_focus("the check opened: the keyboard stays on the sidebar");
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focus(), app->password_check_nav_item())
        << "Ctrl+F: the check has no search; nothing hidden takes it";
    expect_one_focus("Ctrl+F on the check");
    press(Qt::Key_Down);
    expect_one_focus("Down on the sidebar");

    // Back to the list, a record, Delete: the question opens on "Ne", and Enter keeps the record.
    app->home_nav_item()->setFocus();
    press(Qt::Key_Space);
    app->search_entry()->setFocus();
    press(Qt::Key_Down);
    ASSERT_EQ(focus(), app->list_canvas());
    QString on;
    QTimer::singleShot(30, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        on = dialog->focusWidget() ? dialog->focusWidget()->property("text").toString() : QString();
        expect_one_focus("the delete question");
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    press(Qt::Key_Delete);
    EXPECT_EQ(on, "Ne");
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 3u)
        << "Enter on the focus the question starts with keeps the record";
    EXPECT_EQ(focus(), app->list_canvas());
    expect_one_focus("back in the list");
}
