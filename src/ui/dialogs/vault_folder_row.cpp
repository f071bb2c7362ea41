// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/vault_folder_row.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <exception>

#include "core/vault/fs_errors.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/sync_folder.hpp"
#include "core/vault/vault_folder.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"

namespace kalvor {

VaultFolderRow::VaultFolderRow(PasswordManagerApp& app, QWidget* parent)
    : QWidget(parent), app_(app), field_(new QLineEdit) {
    setObjectName(QStringLiteral("vault_folder_row"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    auto* label = new QLabel(app._t("vault_folder"));
    grid->addWidget(label, 0, 0, 1, 2, Qt::AlignLeft);

    field_->setObjectName(QStringLiteral("vault_folder"));
    field_->setReadOnly(true);
    field_->setText(QString::fromStdString(VAULT_DIR().string()));
    field_->setCursorPosition(0);
    set_own_font(field_, style_font("Segoe UI", 10, false));
    add_internal_padding(field_, 2);
    label->setBuddy(field_);
    field_->setAccessibleName(label->text());
    grid->addWidget(field_, 1, 0);

    auto* choose = make_button(nullptr, app._t("choose_folder"), "Secondary.TButton");
    choose->setObjectName(QStringLiteral("choose_vault_folder"));
    choose->setAccessibleName(app._t("choose_folder_name"));
    choose->setAutoDefault(false);
    add_internal_padding(choose, 2);
    grid->addWidget(choose, 1, 1);
    grid->setColumnStretch(0, 1);

    connect(choose, &QPushButton::clicked, this, [this] {
        const QString picked =
            app_.platform().choose_directory(window(), app_._t("vault_folder_dialog"), field_->text());
        if (picked.isEmpty()) return;
        field_->setText(picked);
        field_->setCursorPosition(0);
    });
}

std::filesystem::path VaultFolderRow::chosen() const { return field_->text().toStdString(); }

bool VaultFolderRow::apply() {
    // Left as it was: nothing to check, whatever became of the folder meanwhile.
    if (chosen().lexically_normal() == VAULT_DIR().lexically_normal()) return true;
    VaultFolderMove move = VaultFolderMove::Unchanged;
    try {
        const BusyCursor busy;
        move = move_vault_to(chosen());
    } catch (const std::exception& e) {
        app_.show_error(app_._error_text(e), app_._t("vault_folder_refused_title"));
        return false;
    }
    if (move == VaultFolderMove::OpenedExisting && app_.unlocked()) {
        // Another vault, perhaps with another master password: its login, as at the start.
        app_._lock_application(false);
    } else if (move == VaultFolderMove::CopiedIn && app_.unlocked()) {
        // The same records in the new place: the vault follows the copy, and the watch moves with it.
        app_._stop_watching_vault_file();
        try {
            app_.current_vault().reload_if_changed();
        } catch (const std::exception&) {
            // The copy holds the very file that was open; nothing else can be read here.
        }
        keep_engine_ignores();
        app_._watch_vault_file();
    }
    return true;
}

}  // namespace kalvor
