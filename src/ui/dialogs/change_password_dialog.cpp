// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "core/vault/fs_errors.hpp"
#include "core/vault/master_password.hpp"
#include "core/vault/secure.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/secret_field.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/dialogs/plain_dialog.hpp"

namespace kalvor {
namespace {

// Builds the form that changes the master password and carries the change out. Opening it lays out
// three hidden-text fields, each tied to a BoundText owned by the dialog, and does not wait for an
// answer. The change button reads the three texts when it is clicked and hands them to
// _change_master_password, which checks them before the vault is asked for anything. The dialog
// closes only after the vault has made the change; a refused check or a failure leaves it open for
// another try.
constexpr int CHANGE_PASSWORD_DIALOG_WIDTH = 520;
constexpr int CHANGE_PASSWORD_DIALOG_HEIGHT = 390;

}  // namespace

// Fills two grid rows, the caption in `row` and the field in row + 1. With the heading in row 0
// the callers therefore pass 1, 3 and 5, and row 7 is the first one free for the buttons.
QLineEdit* PasswordManagerApp::_dialog_password_entry(QWidget* parent, int row, const QString& label,
                                                      BoundText& variable) {
    // The cast is not checked: `parent` must already have a QGridLayout as its layout.
    auto* grid = static_cast<QGridLayout*>(parent->layout());
    auto* caption = new QLabel(label);
    grid->addWidget(with_space(caption, 0, 0, 0, 4, Qt::AlignLeft), row, 0);
    auto* field = new SecretField;
    caption->setBuddy(field);
    field->setAccessibleName(label);
    set_mask_character(field, U'•');
    set_own_font(field, style_font("Segoe UI", 10, false));
    variable.bind(field);
    add_internal_padding(field, 3);
    grid->addWidget(with_space(field, 0, 0, 0, 12), row + 1, 0);
    return field;
}

void PasswordManagerApp::_open_change_master_password_form() {
    // A child of the main window: clearing the window (a lock) closes it together with the screen.
    auto* dialog = new PlainDialog(this);
    dialog->setProperty("kalvor_dialog", true);
    dialog->setObjectName(QStringLiteral("change_master_password_dialog"));
    dialog->setWindowTitle(_t("change_master_password"));
    dialog->setWindowModality(Qt::ApplicationModal);
    // show() does not wait, so no caller is left to delete the dialog. deleteLater acts only back
    // in the event loop, so a click handler that closes the dialog can still finish.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);

    // The three texts live as long as the dialog.
    auto* old_var = new BoundText;
    auto* new_var = new BoundText;
    auto* confirm_var = new BoundText;
    // The change button's handler keeps bare pointers to these texts. That holds because the
    // button sits in the same dialog and goes with it.
    for (BoundText* value : {old_var, new_var, confirm_var}) value->setParent(dialog);

    auto* grid = make_dialog_grid(dialog);
    QWidget* content = grid->parentWidget();

    auto* heading = new QLabel(_t("change_master_password"));
    set_own_font(heading, style_font("Segoe UI", 16, true));
    grid->addWidget(with_space(heading, 0, 0, 0, 18, Qt::AlignLeft), 0, 0);
    QLineEdit* old_field = _dialog_password_entry(content, 1, _t("old_master_password"), *old_var);
    old_field->setObjectName(QStringLiteral("old_password"));
    _dialog_password_entry(content, 3, _t("new_master_password"), *new_var)
        ->setObjectName(QStringLiteral("new_password"));
    _dialog_password_entry(content, 5, _t("new_master_password_again"), *confirm_var)
        ->setObjectName(QStringLiteral("new_password_again"));

    auto* cancel = make_button(nullptr, _t("cancel"), "Secondary.TButton");
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* change = make_button(nullptr, _t("change_password"), "Warning.TButton");
    change->setObjectName(QStringLiteral("change"));
    // Enter does nothing here: no button is the default one.
    auto* buttons = make_button_row(cancel, change, 24, 18, 4);
    grid->addWidget(buttons, 7, 0);
    // The empty row 8 takes the spare height, which keeps rows 0 to 7 together at the top.
    grid->setRowStretch(8, 1);

    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(change, &QPushButton::clicked, this, [this, dialog, old_var, new_var, confirm_var] {
        _change_master_password(dialog, old_var->get(), new_var->get(), confirm_var->get());
    });

    // At least its normal size, taller where the fonts need it.
    fit_dialog_size(dialog, CHANGE_PASSWORD_DIALOG_WIDTH, CHANGE_PASSWORD_DIALOG_HEIGHT);
    old_field->setFocus();
    dialog->show();
}

void PasswordManagerApp::_show_failed_check(const CheckMessage& message) {
    if (message.is_error)
        show_error(_t(message.text_key), _t(message.title_key));
    else
        show_warning(_t(message.text_key), _t(message.title_key));
}

void PasswordManagerApp::_change_master_password(QDialog* dialog, const QString& old_password,
                                                 const QString& new_password, const QString& confirmation) {
    // Byte copies of the three texts, overwritten however this ends.
    struct Bytes {
        // Filled by position below, so the members must keep the order of the three initialisers.
        // All are strings: a swap would compile and check the new password as the old one.
        std::string old_password, new_password, confirmation;
        ~Bytes() {
            secure_wipe(old_password);
            secure_wipe(new_password);
            secure_wipe(confirmation);
        }
    } bytes{secret_utf8(old_password).str(), secret_utf8(new_password).str(),
            secret_utf8(confirmation).str()};
    if (const auto check =
            check_master_password_change(bytes.old_password, bytes.new_password, bytes.confirmation);
        check != MasterPasswordChangeCheck::ok) {
        _show_failed_check(check_message(check));
        return;
    }

    // The failure is only noted inside the block and shown after it, so that the busy cursor is
    // gone before the message appears.
    std::optional<QString> failure;
    {
        const BusyCursor busy;
        try {
            vault->change_master_password(bytes.old_password, bytes.new_password);
        } catch (const std::exception& e) {
            failure = _error_text(e);
        }
    }
    if (failure) {
        // The vault still works under the old password; the dialog keeps its three texts.
        show_error(*failure, _t("change_failed_title"));
        return;
    }
    // The form closes before the closing message is shown, so the typed passwords do not stay on
    // screen behind it. A null `dialog` just skips this step.
    if (dialog) dialog->accept();
    _after_saved_write();
    show_info(_t("master_changed") + QStringLiteral("\n\n") + _t("backups_rekeyed"), _t("done"));
}

}  // namespace kalvor
