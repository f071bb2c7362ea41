// SPDX-License-Identifier: GPL-3.0-or-later
// The window used with the keyboard alone and read by an accessibility client, through Qt's own
// accessibility interfaces (no bus needed) and keys sent to the widget that has the focus.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

// Numbering starts at 0 and matches the row in the unfiltered list, so a title such as "Site 28"
// tells which row is shown.
std::vector<PasswordEntry> numbered(int count) {
    std::vector<PasswordEntry> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back("Site " + std::to_string(i), "user" + std::to_string(i), "pw" + std::to_string(i),
                         "https://site" + std::to_string(i) + ".example");
    return out;
}

// The interface stays in Qt's keeping, so callers do not delete it. An object without one gives
// null.
QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// The object must have an interface, as the result is used without a check.
QString name_of(QObject* object) { return accessible(object)->text(QAccessible::Name); }

}  // namespace

// The tests drive the window through press(), which sends a key to the current focus and then lets
// the events run, so that each check sees a settled window.
class KeyboardTest : public WindowTest {
protected:
    void open(const std::vector<PasswordEntry>& entries) {
        make_vault(entries);
        start();
        login();
    }
    QWidget* focus() const { return QApplication::focusWidget(); }
    // A key pressed as a person presses it: at the widget that has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // When no widget has the focus the key goes to the window itself, so the target is never
        // null while the window exists.
        QWidget* target = focus() ? focus() : app.get();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        pump();
    }
    // The selection model is asked, not the current index: a row can be current without being
    // selected.
    bool is_selected(int row) const {
        return app->list_canvas()->selectionModel()->isSelected(app->list_canvas()->model()->index(row, 0));
    }
    // Only the detail panel is searched. An unknown name gives null, which the caller has to
    // check.
    QLineEdit* field_named(const QString& name) const {
        for (auto* field : app->detail_container()->findChildren<QLineEdit*>())
            if (field->accessibleName() == name) return field;
        return nullptr;
    }
    QPushButton* button(QWidget* root, const QString& text) const {
        // isVisibleTo() looks only at hiding between the button and root, so the result does not
        // depend on whether the window is on the screen.
        for (auto* b : root->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(root)) return b;
        return nullptr;
    }
};

TEST_F(KeyboardTest, TheListAndItsRecordsAreReadByName) {
    open({PasswordEntry("Banka", "jan", "p1"), PasswordEntry("Pošta", "", "p2", "https://posta.cz"),
          PasswordEntry("", "", "p3")});
    QAccessibleInterface* list = accessible(app->list_canvas());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Všechny záznamy");
    ASSERT_EQ(list->childCount(), 3);
    // A record is read as its title and user name. The second has no user, so its URL takes that
    // place; the third has neither title, user nor URL and gets a placeholder for each part.
    const QStringList names = {"Banka, jan", "Pošta, https://posta.cz", "Bez názvu, Bez uživatele"};
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface* item = list->child(row);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), names[row]);
        EXPECT_EQ(item->state().selected, row == 0) << row;
    }
    // The children are asked for again through the same list interface, so their state has to
    // follow the selection as it changes.
    app->_select_entry(fields_of(*app).vault->entries[2].id);
    EXPECT_FALSE(list->child(0)->state().selected);
    EXPECT_TRUE(list->child(2)->state().selected);

    // The chips say by their checked state which filter is on.
    for (auto* chip : app->category_filter_frame()->findChildren<QPushButton*>()) {
        // The chip is told by its category property, so the check does not depend on the text it
        // shows.
        const bool active = chip->property("category").toString() == "Vše";
        EXPECT_TRUE(accessible(chip)->state().checkable);
        EXPECT_EQ(accessible(chip)->state().checked, active) << chip->text().toStdString();
    }
    app->_set_category_filter(CATEGORY_WORK);
    for (auto* chip : app->category_filter_frame()->findChildren<QPushButton*>()) {
        // findChildren() also returns hidden buttons, which say nothing about the filter in use
        // and are passed over.
        if (chip->isVisibleTo(app->category_filter_frame())) {
            EXPECT_EQ(chip->isChecked(), chip->property("category").toString() == "Práce");
        }
    }
}

TEST_F(KeyboardTest, EveryFieldHasItsLabelsNameAndPasswordsStayHidden) {
    open({PasswordEntry("Banka", "jan", "TajneHeslo1", "https://banka.cz", "poznámka", CATEGORY_WORK)});
    struct Case {
        QWidget* field;
        const char* name;
    } cases[] = {
        {app->search_entry(), "Hledat v záznamech"},
        {panel_of(*app)->title_entry, "NÁZEV"},
        {field_named("UŽIVATEL / E-MAIL"), "UŽIVATEL / E-MAIL"},
        {panel_of(*app)->password_entry, "HESLO"},
        {field_named("URL"), "URL"},
        {panel_of(*app)->note_text, "POZNÁMKA"},
    };
    // For the two fields got from field_named() the name is already tested by the lookup: a wrong
    // name gives null and stops at the ASSERT.
    for (const auto& c : cases) {
        ASSERT_NE(c.field, nullptr) << c.name;
        QAccessibleInterface* field = accessible(c.field);
        EXPECT_EQ(field->role(), QAccessible::EditableText) << c.name;
        EXPECT_EQ(field->text(QAccessible::Name), c.name);
    }
    // Each label is linked to its field.
    int buddies = 0;
    for (auto* label : app->detail_container()->findChildren<QLabel*>())
        if (label->buddy()) {
            ++buddies;
            EXPECT_EQ(label->buddy()->accessibleName(), label->text());
        }
    // Five labels for the title, user, password, URL and note. The search field from the table
    // above is not among them.
    EXPECT_EQ(buddies, 5);

    QAccessibleInterface* password = accessible(panel_of(*app)->password_entry);
    EXPECT_TRUE(password->state().passwordEdit);
    // A client can read a field through its value or through its text interface, and neither may
    // give the password away. The range 0 to 11 spans all eleven characters of "TajneHeslo1".
    EXPECT_FALSE(password->text(QAccessible::Value).contains("TajneHeslo1"));
    ASSERT_NE(password->textInterface(), nullptr);
    EXPECT_FALSE(password->textInterface()->text(0, 11).contains("TajneHeslo1"));

    // The tag chips, the meter and the abbreviated copy button.
    for (auto& [value, chip] : panel_of(*app)->category_buttons)
        EXPECT_EQ(accessible(chip)->state().checked, value == CATEGORY_WORK) << value;
    // The tags exclude each other, so switching one on has to clear the checked state of the one
    // before.
    app->_set_detail_category(CATEGORY_PERSONAL);
    EXPECT_TRUE(accessible(panel_of(*app)->category_buttons.at(CATEGORY_PERSONAL))->state().checked);
    EXPECT_FALSE(accessible(panel_of(*app)->category_buttons.at(CATEGORY_WORK))->state().checked);
    QWidget* meter = app->detail_container()->findChild<QWidget*>("strength_meter");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(name_of(meter), panel_of(*app)->password_strength_text->get());
    // The meter's name must follow the password without a rebuild. A single letter brings it down
    // to the lowest text.
    panel_of(*app)->password_var->set("a");
    EXPECT_EQ(name_of(meter), "Síla hesla: žádné");
    // The short text on the button would say little when read aloud, so its name spells out the
    // whole action.
    EXPECT_EQ(name_of(button(app->detail_container(), "Kop.")), "Kopírovat heslo");

    // The login screen's and the master-password dialog's fields: named, and password text.
    answer_next_dialog(Qt::Key_Return);  // the chip and the password above were edits: drop them
    app->_lock_application(false);
    pump();
    // The lock has put the login screen into the central widget, whose first line edit is the
    // password field.
    auto* login_field = app->centralWidget()->findChild<QLineEdit*>();
    ASSERT_NE(login_field, nullptr);
    EXPECT_EQ(name_of(login_field), "HLAVNÍ HESLO");
    EXPECT_TRUE(accessible(login_field)->state().passwordEdit);
    login();
    app->_open_change_master_password_form();
    pump();
    auto* dialog = app->findChild<QDialog*>("change_master_password_dialog");
    ASSERT_NE(dialog, nullptr);
    // The names are gathered in the order in which they are found, so the comparison covers their
    // sequence too: old, new, new again.
    QStringList names;
    for (auto* field : dialog->findChildren<QLineEdit*>()) {
        names << name_of(field);
        EXPECT_TRUE(accessible(field)->state().passwordEdit);
    }
    EXPECT_EQ(names, QStringList({"Původní hlavní heslo", "Nové hlavní heslo", "Nové hlavní heslo znovu"}));
    dialog->reject();
}

TEST_F(KeyboardTest, DownFromTheSearchIntoTheListAndThroughTheRecords) {
    open(numbered(30));
    EXPECT_EQ(focus(), app->search_entry()) << "the search has the focus after the unlock";
    // The first Down only enters the list and stays on row 0. Had it moved on as well, the first
    // record would be skipped; the second Down is the one that reaches row 1.
    press(Qt::Key_Down);
    EXPECT_EQ(focus(), app->list_canvas());
    EXPECT_TRUE(is_selected(0));
    press(Qt::Key_Down);
    EXPECT_TRUE(is_selected(1));
    EXPECT_FALSE(is_selected(0));
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[1].id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 1") << "the detail panel follows";
    press(Qt::Key_End);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 29");
    press(Qt::Key_Up);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 28");
    press(Qt::Key_Home);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 0");
    press(Qt::Key_PageDown);
    // How far a page goes depends on the window's height and the font, so the row is read from the
    // list and the expected title worked out from it: row 7 would have to show "Site 7".
    const int page = app->list_canvas()->currentIndex().row();
    EXPECT_GT(page, 1);
    EXPECT_EQ(panel_of(*app)->title_var->get(), QString("Site %1").arg(page));
    EXPECT_TRUE(is_selected(page));
    press(Qt::Key_Return);
    EXPECT_EQ(focus(), panel_of(*app)->title_entry) << "Enter goes on into the record";

    // A search: Down runs it at once and enters the list at its first record.
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focus(), app->search_entry());
    // No pump() stands between the typing and Down, so that the search is not given time to run by
    // itself.
    QTest::keyClicks(app->search_entry(), "site 2");
    press(Qt::Key_Down);
    EXPECT_EQ(list_rows(), 11);
    EXPECT_EQ(focus(), app->list_canvas());
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 2");
    press(Qt::Key_Down);
    // The hits keep the vault's order, so the record after "Site 2" is "Site 20".
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 20");
    press(Qt::Key_F, Qt::ControlModifier);
    press(Qt::Key_Escape);
    EXPECT_EQ(fields_of(*app).search_var->get(), "") << "Escape empties the search";
}

TEST_F(KeyboardTest, TabGoesThroughTheScreenInReadingOrder) {
    open(numbered(3));
    ASSERT_EQ(focus(), app->search_entry());
    QStringList order;
    // Twelve presses for twelve expected stops. If the focus is lost on the way the loop ends
    // early, and the shorter list fails the comparison.
    for (int i = 0; i < 12 && focus(); ++i) {
        press(Qt::Key_Tab);
        QWidget* now = focus();
        // A stop is noted by its accessible name, or by its text when it has none. The list gets a
        // fixed word, as its name is that of the filter in use.
        order << (now == app->list_canvas()         ? "list"
                  : now->accessibleName().isEmpty() ? now->property("text").toString()
                                                    : now->accessibleName());
    }
    // Each group of chips is one stop, at its checked chip.
    const QStringList expected = {"Vše",
                                  "list",
                                  "NÁZEV",
                                  "UŽIVATEL / E-MAIL",
                                  "Osobní",
                                  "HESLO",
                                  "Ukázat",
                                  "Kopírovat heslo",
                                  "Generovat",
                                  "URL",
                                  "Otevřít URL v prohlížeči",
                                  "POZNÁMKA"};
    EXPECT_EQ(order, expected);
    // The round above ended in the note. A plain text edit normally takes Tab as text, which would
    // trap a keyboard user there, so writing a tab and moving on need two different keys.
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focus(), panel_of(*app)->note_text) << "Ctrl+Tab writes a tab";
    EXPECT_TRUE(panel_of(*app)->note_text->toPlainText().contains('\t'));
    press(Qt::Key_Tab);
    EXPECT_EQ(focus()->property("text").toString(), "Smazat") << "the note passes Tab on";
    press(Qt::Key_Backtab);
    EXPECT_EQ(focus(), panel_of(*app)->note_text);

    // Queued before Ctrl+N, because the question it raises is answered while press() is still
    // waiting.
    answer_next_dialog(Qt::Key_Return);  // the tab written into the note is an edit: yes, drop it
    press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(fields_of(*app).is_creating_new_entry);
    EXPECT_EQ(focus(), panel_of(*app)->title_entry) << "a new record starts in its name";
    app->_cancel_detail_edit();
    pump();
    EXPECT_EQ(focus(), app->list_canvas()) << "and cancelling goes back to the list";
}

TEST_F(KeyboardTest, DeleteAsksStartingOnNoAndEnterAnswersWhatHasTheFocus) {
    open(numbered(3));
    press(Qt::Key_Down);
    ASSERT_EQ(focus(), app->list_canvas());
    // The id is kept because after the deletion entries[0] is a different record.
    const std::string first = fields_of(*app).vault->entries[0].id;
    // Enter with the focus where the question puts it, on "Ne": no.
    QString focused_text;
    // press() comes back only when the question is closed, so the answer has to be waiting as a
    // timer. The button's text is read before Enter, which ends the dialog.
    QTimer::singleShot(30, [&focused_text] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        focused_text = dialog->focusWidget()->property("text").toString();
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    press(Qt::Key_Delete);
    EXPECT_EQ(focused_text, "Ne");
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 3u) << "Enter on no keeps the record";

    // Tab to "Ano", then Enter: yes.
    QTimer::singleShot(30, [&focused_text] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // One Tab must be enough to get from "Ne" to "Ano".
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        focused_text = dialog->focusWidget()->property("text").toString();
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    press(Qt::Key_Delete);
    EXPECT_EQ(focused_text, "Ano");
    ASSERT_EQ(fields_of(*app).vault->entries.size(), 2u);
    EXPECT_EQ(fields_of(*app).vault->find_by_id(first), nullptr);
    EXPECT_EQ(platform.boxes.back().message, "Záznam byl smazán.");
    EXPECT_EQ(focus(), app->list_canvas()) << "the focus is back in the list";
    // The former second record has moved up to row 0 and is selected, so the keyboard can go on
    // from there.
    EXPECT_TRUE(is_selected(0));

    // Escape and the close control: no.
    for (bool escape : {true, false}) {
        // The question is called directly here, so no record is at stake. Both ways out have to
        // return false, just like the button "Ne".
        QTimer::singleShot(30, [escape] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            if (escape)
                QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
            else
                dialog->close();
        });
        EXPECT_FALSE(app->_confirm_dialog("?", "?")) << escape;
    }
}

TEST_F(KeyboardTest, CopyShortcutsPutTheRecordOnTheClipboardForAWhile) {
    open(numbered(2));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The first Down enters the list at row 0, the second moves to row 1, hence "Site 1" and
    // "pw1".
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_EQ(panel_of(*app)->title_var->get(), "Site 1");
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "pw1");
    EXPECT_EQ(platform.boxes.back().title, "Zkopírováno");
    EXPECT_TRUE(fields_of(*app).clipboard_clear_job.isActive());

    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "user1");
    EXPECT_EQ(platform.boxes.back().message,
              "Uživatelské jméno bylo zkopírováno do schránky. Schránka se automaticky vymaže za 20 sekund.");
    // The countdown is started again with 10 ms in place of its 20 seconds, so the real clearing
    // runs without the wait. It is over when last_copied_password holds nothing.
    fields_of(*app).clipboard_clear_job.start(10);
    EXPECT_TRUE(pump_until([&] { return !fields_of(*app).last_copied_password; }));
    EXPECT_EQ(clipboard->text(), "") << "cleared like the password";

    // Text selected in a field: Ctrl+C copies that text, as everywhere.
    panel_of(*app)->title_entry->setFocus();
    panel_of(*app)->title_entry->selectAll();
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "Site 1");
    // A selection is copied as ordinary text, so no countdown may run that would later empty the
    // clipboard.
    EXPECT_FALSE(fields_of(*app).clipboard_clear_job.isActive());
    // In a field without a selection it copies the password.
    panel_of(*app)->title_entry->deselect();
    // With the selection gone, the same key in the same field falls back to the record's password.
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "pw1");

    // Ctrl+S saves the form, the focus returns to the list; Ctrl+L locks.
    panel_of(*app)->title_var->set("Renamed");
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(platform.boxes.back().message, "Změny byly uloženy.");
    EXPECT_EQ(fields_of(*app).vault->entries[1].title, "Renamed");
    EXPECT_EQ(focus(), app->list_canvas());
    // The form was saved just before, so the lock raises no question about lost edits and none has
    // to be answered.
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(fields_of(*app).current_view, "login");
}

namespace {

// Relative luminance as WCAG defines it: each channel from 0 to 1 is made linear, then weighted.
// The weights add up to 1, so black gives 0 and white 1.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        // Dark values lie on a straight line, the rest on a power curve: 0.5 becomes (0.555 /
        // 1.055) to the power of 2.4, about 0.21.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// The brighter colour always goes on top, so the order of the arguments does not matter. Equal
// colours give 1, black and white 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Tab through the whole main screen in every scheme: each stop shows a 2 px border (or, in the list, a
// ring on the current card) in the accent colour, at least 3:1 against what lies around it.
TEST_F(KeyboardTest, EveryTabStopShowsItsFocusInTheAccentColour) {
    open(numbered(3));
    for (const std::string& scheme : color_scheme_ids()) {
        // The scheme's id and colours are set first, then the style is applied and the screen
        // built, so that both work with the new colours.
        fields_of(*app).color_scheme_id = scheme;
        fields_of(*app).colors = color_scheme(scheme);
        app->_apply_color_scheme_style();
        app->_build_main_screen();
        pump();
        const QColor accent(QString::fromStdString(fields_of(*app).colors.at("accent")));
        // The round starts wherever the new screen puts the focus, and is complete when Tab comes
        // back to this widget.
        QWidget* start = focus();
        ASSERT_NE(start, nullptr);
        int stops = 0;
        do {
            QWidget* widget = focus();
            ASSERT_NE(widget, nullptr);
            pump();
            const QImage shot = app->grab().toImage();
            // The picture shows the whole window, so the widget's corner is mapped into window
            // coordinates. They are used directly as pixel positions, which needs a device pixel
            // ratio of 1.
            QRect box(widget->mapTo(app.get(), QPoint(0, 0)), widget->size());
            if (widget == app->list_canvas()) {
                // The list marks its current card and not its own frame. card_rect() is relative
                // to the viewport, so the mapping starts there and not at the list widget.
                const QRect card = app->list_canvas()->card_rect(app->list_canvas()->currentIndex().row());
                box = QRect(app->list_canvas()->viewport()->mapTo(app.get(), card.topLeft()), card.size());
            }
            // The left edge at half height, away from the corners.
            const QPoint edge(box.left(), box.center().y());
            const QString what = widget == app->list_canvas()
                                     ? "list"
                                     : widget->accessibleName() + "|" + widget->property("text").toString();
            // Two pixels wide: a mark that an unfocused border of the same colour does not make.
            EXPECT_EQ(shot.pixelColor(edge), accent) << scheme << " " << what.toStdString();
            EXPECT_EQ(shot.pixelColor(edge + QPoint(1, 0)), accent) << scheme << " " << what.toStdString();
            // What surrounds the mark: the card for the list's ring, the pane beside a border.
            const QPoint around = widget == app->list_canvas() ? edge + QPoint(4, 0) : edge - QPoint(1, 0);
            // The comparison point lies 4 px inside the card for the list, past the ring, and 1 px
            // outside the border for other widgets.
            EXPECT_GE(contrast(accent, shot.pixelColor(around)), 3.0) << scheme << " " << what.toStdString();
            // Tab comes after the checks, so that the starting widget is tested as well.
            press(Qt::Key_Tab);
        } while (focus() != start && ++stops < 40);
        // The return to the start is not counted, so 20 stops mean at least 21 widgets. The limit
        // of 40 ends the loop if the focus never comes back, and the next check then fails.
        EXPECT_GE(stops, 20) << scheme;
        EXPECT_LT(stops, 40) << "Tab comes round again";
    }
}
