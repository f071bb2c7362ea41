// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDateTime>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimeZone>
#include <exception>
#include <optional>

#include "core/app/translations.hpp"
#include "core/vault/secure.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/secret_field.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/dialogs/plain_dialog.hpp"

namespace kalvor {
namespace {

// Lists the backups with their local time and record count, and puts the chosen one in place of
// the vault's records. The list is filled once, on opening, and the restore button passes the file
// name stored in the current item to _restore_backup. That method tries the backup without a
// password, asks for one only when this yields nothing, and has the user confirm before the vault
// is changed. The window may lock while a question is open, so is_unlocked is tested again after
// each one.
constexpr int RESTORE_DIALOG_WIDTH = 520;
constexpr int RESTORE_DIALOG_HEIGHT = 420;

// The moment a backup's name records (UTC), in the user's local time.
QString backup_local_time(const std::string& name) {
    // vault-YYYYMMDD-HHMMSS-NNN.dat
    QDateTime when =
        QDateTime::fromString(QString::fromStdString(name.substr(6, 15)), QStringLiteral("yyyyMMdd-HHmmss"));
    // Parsing takes the digits as local time. This keeps the digits and changes only their zone,
    // so a name with 093000 means 09:30 UTC and is shown as 10:30:00 where local time is one hour
    // ahead.
    when.setTimeZone(QTimeZone::utc());
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

void PasswordManagerApp::_open_restore_backup_dialog() {
    // A child of the main window: clearing the window (a lock) closes it together with the screen.
    auto* dialog = new PlainDialog(this);
    dialog->setProperty("kalvor_dialog", true);
    dialog->setObjectName(QStringLiteral("restore_backup_dialog"));
    dialog->setWindowTitle(_t("restore_backup_title"));
    dialog->setWindowModality(Qt::ApplicationModal);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);

    auto* grid = make_dialog_grid(dialog);
    auto* heading = new QLabel(_t("restore_backup_title"));
    set_own_font(heading, style_font("Segoe UI", 16, true));
    grid->addWidget(with_space(heading, 0, 0, 0, 14, Qt::AlignLeft), 0, 0);

    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("backup_list"));
    // The heading says what the list holds; no label of its own stands beside it.
    list->setAccessibleName(heading->text());
    set_own_font(list, style_font("Segoe UI", 10, false));
    std::vector<BackupInfo> backups;
    // Runs parallel to `backups`: counts[i] belongs to backups[i], and nullopt there marks a
    // backup that needs another password.
    std::vector<std::optional<std::size_t>> counts;
    {
        const BusyCursor busy;
        try {
            backups = list_backups();
            counts = vault->backup_record_counts(backups);
        } catch (const std::exception&) {
            // Clearing matters when only the second call fails: `backups` would be filled and
            // `counts` still empty, and the loop below would read past its end.
            backups.clear();  // a locked vault or an unreadable directory: nothing to offer
        }
    }
    for (std::size_t i = 0; i < backups.size(); ++i) {
        // A backup without a count is still listed and can be chosen, since _restore_backup can
        // ask for its password.
        const QString what = counts[i]
                                 ? QString::fromStdString(translate_count(language_id, "backup_record_count",
                                                                          static_cast<long long>(*counts[i])))
                                 : _t("backup_other_password");
        auto* item =
            new QListWidgetItem(backup_local_time(backups[i].name) + QStringLiteral("  ·  ") + what, list);
        // The visible text is a converted time and a translated phrase, so the exact file name
        // travels with the item for the restore button to read.
        item->setData(Qt::UserRole, QString::fromStdString(backups[i].name));
    }
    if (backups.empty()) {
        grid->addWidget(with_space(new QLabel(_t("no_backups")), 0, 0, 0, 12, Qt::AlignLeft), 1, 0);
        list->setAccessibleDescription(_t("no_backups"));
    } else {
        // A current row from the start lets the restore button work without a selection first.
        list->setCurrentRow(0);
    }
    grid->addWidget(list, 2, 0);
    grid->setRowStretch(2, 1);

    auto* cancel = make_button(nullptr, _t("cancel"), "Secondary.TButton");
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* restore = make_button(nullptr, _t("restore"), "Warning.TButton");
    restore->setObjectName(QStringLiteral("restore"));
    restore->setEnabled(!backups.empty());
    grid->addWidget(make_button_row(cancel, restore, 18, 12, 3), 3, 0);

    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(restore, &QPushButton::clicked, this, [this, dialog, list] {
        // With no current item the click does nothing. The name is a string of its own for the
        // whole call and does not depend on the list item.
        if (QListWidgetItem* item = list->currentItem())
            _restore_backup(dialog, item->data(Qt::UserRole).toString().toStdString());
    });
    // Enter on a backup, or a double click, is the restore button.
    connect(list, &QListWidget::itemActivated, restore, [restore] {
        if (restore->isEnabled()) restore->click();
    });
    fit_dialog_size(dialog, RESTORE_DIALOG_WIDTH, RESTORE_DIALOG_HEIGHT);
    list->setFocus();
    dialog->show();
}

// _restore_backup takes nullopt as giving up and ends without a message.
std::optional<QString> PasswordManagerApp::_ask_backup_password() {
    return ask_password(
        this, {QStringLiteral("backup_password_dialog"), QStringLiteral("backup_password"),
               QStringLiteral("open"), _t("backup_password"), _t("backup_password_hint"),
               _t("backup_password"), _t("cancel"), _t("restore"), "Warning.TButton", RESTORE_DIALOG_WIDTH});
}

// Two kinds of failure are kept apart: an exception is shown with its own text, while an empty
// result means the backup did not open with what was tried. Until restore_entries is called, the
// vault's records are only at stake in the question, not yet replaced.
void PasswordManagerApp::_restore_backup(QDialog* dialog, const std::string& name) {
    std::optional<std::vector<PasswordEntry>> records;
    try {
        {
            // The inner block ends the busy cursor before the password question can appear.
            const BusyCursor busy;
            records = vault->open_backup(name);
        }
        if (!records) {
            // Written before a change of the master password: it opens with the password of then.
            const auto password = _ask_backup_password();
            if (!password || !is_unlocked) return;
            // The typed password, as the dialog gave it and as UTF-8, is overwritten once tried.
            QString typed_text = *password;
            std::string typed = secret_utf8(typed_text).str();
            try {
                const BusyCursor busy;
                records = vault->open_backup(name, &typed);
            } catch (...) {
                secure_wipe(typed);
                overwrite_text(typed_text);
                // The outer catch shows the error, so both buffers are overwritten before that
                // message opens.
                throw;
            }
            secure_wipe(typed);
            overwrite_text(typed_text);
        }
    } catch (const std::exception& e) {
        show_error(_error_text(e), _t("restore_failed_title"));
        return;
    }
    // Still empty here means that the typed password did not open the backup either.
    if (!records) {
        show_error(_t("backup_not_opened"), _t("restore_failed_title"));
        return;
    }
    if (!_confirm_dialog(_t("restore_confirm_message"), _t("confirm_restore")) || !is_unlocked) return;
    // Taken before the records are moved into the vault, since the moved-from vector can no longer
    // be relied on for the number in the closing message.
    const std::size_t count = records->size();
    try {
        vault->restore_entries(std::move(*records));
    } catch (const std::exception& e) {
        // The vault kept its records; the dialog stays for another choice.
        show_error(_error_text(e), _t("restore_failed_title"));
        return;
    }
    if (dialog) dialog->accept();
    // The selection and the unfinished new entry belong to the replaced records. Both are dropped
    // before the rebuild, so that the main screen does not start from an id the restored records
    // may lack.
    selected_entry_id.reset();
    is_creating_new_entry = false;
    _build_main_screen();
    show_info(
        QString::fromStdString(translate_count(language_id, "restore_done", static_cast<long long>(count))),
        _t("done"));
}

}  // namespace kalvor
