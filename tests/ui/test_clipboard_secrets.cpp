// SPDX-License-Identifier: GPL-3.0-or-later
// Secrets on the clipboard only through the one copy path, and gone at a lock: the real window.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include "ui/app/secret_field.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

const std::string RFC_URI = "otpauth://totp/Banka:jan?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Banka";

// The masked fields under `root` that are not secret fields, by their accessible names.
QStringList plain_masked_fields(QWidget* root) {
    QStringList plain;
    for (auto* field : root->findChildren<QLineEdit*>())
        if (field->echoMode() != QLineEdit::Normal && !qobject_cast<SecretField*>(field))
            plain << field->accessibleName() + QLatin1Char('/') + field->objectName();
    return plain;
}

}  // namespace

class ClipboardSecretsTest : public WindowTest {
protected:
    QClipboard* clipboard = QGuiApplication::clipboard();
    void open_bank() {
        make_vault({PasswordEntry("Banka", "jan", "Kx7#mQ2!vL9", "", RFC_URI),
                    PasswordEntry("Pošta", "jan", "druhe-heslo")});
        start();
        login();
        ASSERT_TRUE(panel_of(*app)->password_entry);
    }
    bool copied_as_secret(const QString& text) const {
        const QMimeData* data = clipboard->mimeData();
        return clipboard->text() == text && data && data->data("x-kde-passwordManagerHint") == "secret" &&
               fields_of(*app).last_copied_password == text && fields_of(*app).clipboard_clear_job.isActive();
    }
};

// Every field that holds a password is the one kind that keeps it off the primary selection: the
// login fields (a new vault has two), the detail panel's, the three of the change of the master
// password and the backup's password. The one-time code is a label no selection can be made in.
TEST_F(ClipboardSecretsTest, EveryPasswordFieldIsASecretField) {
    start();
    ASSERT_EQ(app->findChildren<SecretField*>().size(), 2) << "the two fields of a new vault";
    EXPECT_EQ(plain_masked_fields(app.get()), QStringList());
    login();  // creates the vault
    app->_lock_application(false);
    pump();
    EXPECT_EQ(app->findChildren<SecretField*>().size(), 1) << "the login field of an existing vault";

    login();
    app->_new_entry();
    pump();
    ASSERT_TRUE(qobject_cast<SecretField*>(panel_of(*app)->password_entry));
    app->_toggle_password_visibility();
    EXPECT_EQ(panel_of(*app)->password_entry->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(qobject_cast<SecretField*>(panel_of(*app)->password_entry)) << "shown, still a secret field";
    EXPECT_FALSE(panel_of(*app)->password_entry->dragEnabled());

    app->_open_change_master_password_form();
    pump();
    auto* dialog = app->findChild<QDialog*>("change_master_password_dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChildren<SecretField*>().size(), 3);
    EXPECT_EQ(plain_masked_fields(dialog), QStringList());
    dialog->reject();
    pump();

    int backup_fields = -1;
    QStringList backup_plain{"not looked at"};
    QTimer::singleShot(20, [&] {
        QWidget* prompt = QApplication::activeModalWidget();
        if (!prompt) return;
        backup_fields = static_cast<int>(prompt->findChildren<SecretField*>().size());
        backup_plain = plain_masked_fields(prompt);
        QTest::keyClick(prompt, Qt::Key_Escape);
    });
    EXPECT_FALSE(app->_ask_backup_password());
    EXPECT_EQ(backup_fields, 1);
    EXPECT_EQ(backup_plain, QStringList());
}

TEST_F(ClipboardSecretsTest, TheOneTimeCodeStaysOffThePrimarySelection) {
    open_bank();
    auto* code = qobject_cast<SecretField*>(app->findChild<QLineEdit*>("totp_code"));
    ASSERT_TRUE(code && code->isVisibleTo(app.get())) << "the code is a secret field";
    EXPECT_TRUE(code->isReadOnly());
    // Selected and copied with the keys: the copy button's way, marked secret and timed.
    code->setFocus();
    code->selectAll();
    QTest::keyClick(code, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), code->text().remove(QLatin1Char(' ')));
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_TRUE(fields_of(*app).clipboard_clear_job.isActive());
}

// A shown password copied from its field with the keys or the context menu goes to the clipboard
// as the copy button puts it there: marked secret, remembered, cleared after 20 seconds.
TEST_F(ClipboardSecretsTest, CopyingFromAShownPasswordGoesThroughTheCopyPath) {
    open_bank();
    QLineEdit* field = panel_of(*app)->password_entry;
    app->_toggle_password_visibility();
    field->setFocus();
    struct Case {
        const char* how;
        std::function<void()> copy;
        QString copied, left_in_field;
    };
    const auto context_menu_action = [&](int index_from_copy) {
        return [&, index_from_copy] {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                    field->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(field, &event);
            QMenu* menu = nullptr;
            pump_until([&] { return (menu = field->findChild<QMenu*>()) != nullptr; });
            ASSERT_TRUE(menu);
            const auto actions = menu->actions();
            // Cut, Copy, Paste follow Undo, Redo and a separator in Qt's menu of an editable field.
            QAction* copy = nullptr;
            for (int i = 0; i < actions.size(); ++i)
                if (actions[i]->text().contains(
                        QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)))
                    copy = actions[i + index_from_copy];
            ASSERT_TRUE(copy);
            copy->trigger();
            menu->close();
            pump();
        };
    };
    const std::vector<Case> cases{
        {"Ctrl+C on the whole",
         [&] {
             field->selectAll();
             QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
         },
         "Kx7#mQ2!vL9", "Kx7#mQ2!vL9"},
        {"Ctrl+C on a part",
         [&] {
             field->setSelection(2, 4);
             QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
         },
         "7#mQ", "Kx7#mQ2!vL9"},
        {"Ctrl+X",
         [&] {
             field->setSelection(0, 3);
             QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
         },
         "Kx7", "#mQ2!vL9"},
        {"the menu's Copy",
         [&] {
             field->setSelection(0, 2);
             context_menu_action(0)();
         },
         "Kx", "Kx7#mQ2!vL9"},
        {"the menu's Cut",
         [&] {
             field->setSelection(9, 2);
             context_menu_action(-1)();
         },
         "L9", "Kx7#mQ2!v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        panel_of(*app)->password_var->set("Kx7#mQ2!vL9");
        clipboard->setText("before");
        fields_of(*app).clipboard_clear_job.stop();
        fields_of(*app).last_copied_password.reset();
        const std::size_t boxes = platform.boxes.size();
        c.copy();
        EXPECT_TRUE(copied_as_secret(c.copied)) << clipboard->text().toStdString();
        EXPECT_EQ(field->text(), c.left_in_field);
        ASSERT_EQ(platform.boxes.size(), boxes + 1);
        EXPECT_EQ(platform.boxes.back().title, "Zkopírováno");
    }

    // Masked again, the field itself copies nothing: Ctrl+C is the window's, the whole password.
    panel_of(*app)->password_var->set("Kx7#mQ2!vL9");
    app->_toggle_password_visibility();
    app->activateWindow();  // back from the context menu
    field->setFocus();
    ASSERT_TRUE(pump_until([&] { return QApplication::focusWidget() == field; }));
    field->setSelection(0, 3);
    clipboard->setText("before");
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(copied_as_secret("Kx7#mQ2!vL9"));
    // Ctrl+K and Ctrl+U delete without copying what they delete.
    app->_toggle_password_visibility();
    clipboard->setText("before");
    field->setCursorPosition(3);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "before");
}

// A lock (and the window's end) empties a clipboard that holds any record's password, however it
// got there; another text stays.
TEST_F(ClipboardSecretsTest, ALockClearsAnyRecordsPasswordFromTheClipboard) {
    open_bank();
    clipboard->setText("druhe-heslo");  // the other record's, never copied by the window
    app->_lock_application(false);
    EXPECT_EQ(clipboard->text(), "");

    login();
    clipboard->setText("druhe-heslo and more");
    app->_lock_application(false);
    EXPECT_EQ(clipboard->text(), "druhe-heslo and more");

    login();
    clipboard->setText("Kx7#mQ2!vL9");
    app->close();
    EXPECT_EQ(clipboard->text(), "");
}
