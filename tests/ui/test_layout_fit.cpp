// SPDX-License-Identifier: GPL-3.0-or-later
// Every screen and dialog, in every language, shows its texts whole: no label shorter than its
// wrapped text needs, no button narrower or lower than its text, no widget reaching out of its
// parent. The fonts are the real ones (Noto Sans, Inconsolata), so the sizes are what users get;
// ctest runs these tests once more at QT_SCALE_FACTOR=2.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <functional>
#include <string>

#include "core/app/settings.hpp"
#include "core/app/translations.hpp"
#include "support/cli_runner.hpp"
#include "ui/screens/conflict_merge.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

const char* const LANGUAGE_IDS[] = {"cs", "sk", "en", "es", "de"};

std::string describe(const QWidget* w) {
    std::string out = w->metaObject()->className();
    if (!w->objectName().isEmpty()) out += " #" + w->objectName().toStdString();
    if (auto* label = qobject_cast<const QLabel*>(w)) out += " \"" + label->text().toStdString() + "\"";
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        out += " \"" + button->text().toStdString() + "\"";
    return out;
}

// A viewport of a scroll area: what lies on it may reach past it, the scroll bar brings it in.
bool is_viewport(const QWidget* w) {
    auto* area = w ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

// The ways a window's content can be cut off, one line each; empty when all of it is whole.
std::vector<std::string> cut_off(QWidget* window) {
    std::vector<std::string> faults;
    const std::string where =
        " (" + std::to_string(window->width()) + "x" + std::to_string(window->height()) + ")";
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->isWindow()) continue;
        QWidget* parent = w->parentWidget();
        if (!is_viewport(parent) && !parent->rect().contains(w->geometry()))
            faults.push_back(describe(w) + " reaches out of " + describe(parent) + " " +
                             std::to_string(w->y()) + "+" + std::to_string(w->height()) + " > " +
                             std::to_string(parent->height()) + where);
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            if (label->height() < needed)
                faults.push_back(describe(w) + " is " + std::to_string(label->height()) + " px high, needs " +
                                 std::to_string(needed) + where);
            if (!label->wordWrap() && label->width() < label->sizeHint().width())
                faults.push_back(describe(w) + " is " + std::to_string(label->width()) + " px wide, needs " +
                                 std::to_string(label->sizeHint().width()) + where);
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            const QSize hint = button->sizeHint();
            if (button->width() < hint.width() || button->height() < hint.height())
                faults.push_back(describe(w) + " is " + std::to_string(button->width()) + "x" +
                                 std::to_string(button->height()) + ", its text needs " +
                                 std::to_string(hint.width()) + "x" + std::to_string(hint.height()) + where);
        }
    }
    return faults;
}

// One line per fault, for the failure message.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "\n  " + line;
    return out;
}

}  // namespace

class LayoutFit : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string language = GetParam();

    // Checks the window now shown at the normal and the smallest size, and an open dialog.
    void expect_whole(QWidget* window, const std::string& what) {
        const auto faults = cut_off(window);
        EXPECT_TRUE(faults.empty()) << language << " " << what << joined(faults);
    }
    // At the size the window opens at on this screen and at its smallest; ctest runs these tests on
    // screens from 1024 x 600 to 1920 x 1080, at scales 1, 1.5 and 2 and with larger fonts.
    void expect_window_whole(const std::string& what) {
        const QSize opened = opened_size();
        for (QSize size : {opened, app->minimumSize()}) {
            app->resize(size);
            pump();
            ASSERT_EQ(app->size(), size);
            expect_whole(app.get(),
                         what + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
        }
        app->resize(opened);
        pump();
    }
    QSize opened_size() const {
        return QSize(1280, 780).boundedTo(app->screen()->availableGeometry().size());
    }
    // Runs `open` (which shows a modal dialog and waits for it), checks the dialog, then closes it.
    void expect_modal_whole(const std::string& what, const std::function<void()>& open,
                            const std::function<void(QDialog*)>& also = {}) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            pump(20);
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen = true;
            expect_whole(dialog, what);
            if (also) also(dialog);
            dialog->reject();
        });
        open();
        EXPECT_TRUE(seen) << language << " " << what;
    }
    QDialog* open_dialog(const char* name) {
        pump();
        for (auto* d : app->findChildren<QDialog*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly))
            if (d->isVisible()) return d;
        return nullptr;
    }
    void expect_dialog_whole(const char* name, const std::string& what) {
        QDialog* d = open_dialog(name);
        ASSERT_NE(d, nullptr) << what;
        expect_whole(d, what);
        d->reject();
        pump();
    }
};

TEST_P(LayoutFit, EveryScreenAndDialog) {
    const PasswordEntry record("Účet u České spořitelny s dlouhým názvem", "jmeno.prijmeni@example.cz",
                               "heslo-123", "https://www.example.cz/prihlaseni",
                               "První řádek poznámky\nDruhý řádek\nTřetí řádek\nČtvrtý řádek", CATEGORY_WORK);
    const char* id = GetParam();
    {
        save_settings("petroleum", id);
        start();
        expect_window_whole("login, create");
        EXPECT_FALSE(app->centralWidget()->findChildren<QLabel*>().isEmpty());
        bool footer = false;
        for (auto* label : app->centralWidget()->findChildren<QLabel*>())
            footer = footer || label->text() == app->_t("login_footer");
        EXPECT_TRUE(footer) << language;
        app->_open_settings_dialog();
        expect_dialog_whole("settings_dialog", "settings over the login screen");

        // A new vault: the empty list's card and its hint, and the new-record form's emblem.
        login();
        ASSERT_EQ(fields_of(*app).current_view, "list");
        ASSERT_NE(app->findChild<QLabel*>("empty_list_hint"), nullptr);
        EXPECT_TRUE(app->findChild<QLabel*>("empty_list_hint")->isVisibleTo(app.get())) << language;
        expect_window_whole("main screen, empty vault");
        app->_lock_application();
        pump();

        make_vault({record});
        app->_build_login_screen();
        pump();
        expect_window_whole("login, unlock");
        login();
        ASSERT_EQ(fields_of(*app).current_view, "list");
        expect_window_whole("main screen, a record");
        app->_new_entry();
        pump();
        expect_window_whole("main screen, new record");
        bool emblem = false;
        for (auto* label : app->centralWidget()->findChildren<QLabel*>())
            emblem = emblem || (label->isVisibleTo(app.get()) && label->text() == app->_t("new_entry_icon"));
        EXPECT_TRUE(emblem) << language << ": the new record's emblem in its language";
        app->_open_settings_dialog();
        expect_dialog_whole("settings_dialog", "settings");
        app->_open_change_master_password_form();
        expect_dialog_whole("change_master_password_dialog", "change of the master password");

        const QString import_question = QString::fromStdString(
            fill_placeholders(translate(id, "import_confirm_message"),
                              {{"count", 10000LL}, {"skipped", 1250LL}, {"duplicates", 50LL}}));
        // The four lines of the import question need more than 210 px; the short delete question
        // keeps the dialog's normal size exactly.
        expect_modal_whole(
            "import question", [&] { app->_confirm_dialog(import_question, app->_t("confirm_import")); },
            [&](QDialog* d) {
                EXPECT_EQ(d->width(), 430) << language;
                EXPECT_GT(d->height(), 210) << language;
            });
        expect_modal_whole(
            "delete question",
            [&] { app->_confirm_dialog(app->_t("delete_confirm_message"), app->_t("confirm_delete")); },
            [&](QDialog* d) { EXPECT_EQ(d->size(), QSize(430, 210)) << language; });

        // A conflict copy under another master password asks for that password.
        const auto other = home.path() / "other";
        std::filesystem::create_directory(other);
        ASSERT_EQ(run_cli_lines({"init", "--dir", other.string()}, {"jiné heslo 9", "jiné heslo 9"}).status,
                  0);
        std::filesystem::copy_file(other / "vault.dat",
                                   VAULT_DIR() / "vault.sync-conflict-20261221-082121-DMFK4K3.dat");
        expect_modal_whole("password of a conflict copy",
                           [&] { ConflictMerge::of(*app).merge_now(ConflictMerge::When::FolderChanged); });
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutFit, ::testing::ValuesIn(LANGUAGE_IDS),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

using NoteFit = WindowTest;

// At the normal window size a record's note shows its first lines without the form being scrolled,
// and every pixel the window gains goes to the note.
TEST_F(NoteFit, ShowsItsFirstLinesAndTakesTheSpareHeight) {
    make_vault({PasswordEntry("Banka", "jan", "heslo-123", "https://banka.example",
                              "1\n2\n3\n4\n5\n6\n7\n8\n9", CATEGORY_WORK)});
    start();
    login();
    // The window fits itself to the screen once more 300 ms after it is first shown: that is over
    // before the sizes below are set, or it would undo one of them on a slow machine.
    pump(400);
    ASSERT_NE(panel_of(*app)->note_text, nullptr);
    auto* form =
        qobject_cast<QScrollArea*>(panel_of(*app)->note_text->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(form, nullptr);
    const auto note_height = [&](QSize window) {
        app->resize(window);
        pump();
        return panel_of(*app)->note_text->height();
    };
    const int normal = note_height({1280, 780});
    EXPECT_EQ(form->verticalScrollBar()->maximum(), 0) << "the form needs no scrolling";
    const int line = QFontMetrics(panel_of(*app)->note_text->font()).lineSpacing();
    EXPECT_GE(panel_of(*app)->note_text->viewport()->height(), 3 * line) << "first three lines";
    EXPECT_EQ(panel_of(*app)->note_text->mapTo(form->viewport(), QPoint(0, normal)).y(),
              form->viewport()->height())
        << "the note reaches the bottom of the form";
    EXPECT_EQ(note_height({1280, 900}), normal + 120);
}

using WindowFit = WindowTest;

// The window opens at 1280 x 780, or the screen's work area where that is smaller, centred in it;
// it cannot be made smaller than 1180 x 680, or than the work area.
TEST_F(WindowFit, OpensAtItsSizeOrTheWorkAreaCentred) {
    start();
    const QRect area = app->screen()->availableGeometry();
    EXPECT_EQ(app->size(), QSize(1280, 780).boundedTo(area.size()));
    EXPECT_EQ(app->minimumSize(), QSize(1180, 680).boundedTo(area.size()));
    EXPECT_EQ(app->frameGeometry().center(), area.center()) << "centred";
    EXPECT_TRUE(area.contains(app->frameGeometry()));
}
