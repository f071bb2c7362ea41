// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>

#include "core/vault/fs_errors.hpp"
#include "ui/app/list_pane_state.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/detail_panel.hpp"
#include "ui/screens/login_screen.hpp"
#include "ui/screens/save_runner.hpp"

namespace kalvor {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void PasswordManagerApp::_watch_vault_file() {
    if (!vault_watcher) {
        vault_watcher = new QFileSystemWatcher(this);
        const auto notice = [this] {
            if (is_unlocked) vault_reload_job.start();
        };
        connect(vault_watcher, &QFileSystemWatcher::directoryChanged, this, notice);
        connect(vault_watcher, &QFileSystemWatcher::fileChanged, this, notice);
    }
    const QString dir = q(VAULT_DIR().string());
    const QString file = q(VAULT_FILE().string());
    if (!vault_watcher->directories().contains(dir)) vault_watcher->addPath(dir);
    // The file too, for a program that writes it in place rather than replacing it.
    std::error_code ec;
    if (!vault_watcher->files().contains(file) && std::filesystem::is_regular_file(VAULT_FILE(), ec))
        vault_watcher->addPath(file);
}

void PasswordManagerApp::_stop_watching_vault_file() {
    vault_reload_job.stop();
    if (!vault_watcher) return;
    const QStringList watched = vault_watcher->files() + vault_watcher->directories();
    if (!watched.isEmpty()) vault_watcher->removePaths(watched);
}

bool PasswordManagerApp::_reload_vault_from_disk() {
    if (!is_unlocked || !vault->is_unlocked()) return false;
    // The records are not replaced under a write that reads them; the file is looked at afterwards.
    if (save_runner->running()) {
        save_runner->after_save([this] {
            if (is_unlocked) vault_reload_job.start();
        });
        return false;
    }
    // The form counts as being edited when it no longer shows the stored record: then it is kept
    // as it is, whatever the file now says about that record.
    std::optional<PasswordEntry> shown;
    if (const PasswordEntry* e = selected_entry_id ? vault->find_by_id(*selected_entry_id) : nullptr)
        shown = *e;
    const bool form_edited = is_creating_new_entry || _form_differs_from_record();

    bool reloaded = false;
    try {
        reloaded = vault->reload_if_changed();
    } catch (const std::exception& e) {
        // Said once; the window keeps the records it has until the file opens again.
        if (!vault_reload_warned) {
            vault_reload_warned = true;
            show_warning(_failure_text("vault_changed_unreadable", e), _t("vault_changed_title"));
        }
        return false;
    }
    if (!reloaded) return false;
    vault_reload_warned = false;
    if (!is_unlocked) return true;  // a lock while the warning above was open
    _show_records_anew(shown, form_edited);
    return true;
}

void PasswordManagerApp::_show_records_anew(const std::optional<PasswordEntry>& shown, bool form_edited) {
    _refresh_sidebar_count();
    const PasswordEntry* now = selected_entry_id ? vault->find_by_id(*selected_entry_id) : nullptr;
    if (!form_edited) {
        if (!now && shown) {
            // The shown record is gone: the first one the filter and search let through.
            const auto visible = _filtered_entries();
            now = visible.empty() ? nullptr : visible.front();
            selected_entry_id = now ? std::optional<std::string>(now->id) : std::nullopt;
        }
        if (detail_container() && (!shown || !now || !(*now == *shown))) _render_detail_panel(now);
    }
    _refresh_list();
    if (list_state_->showing_password_check) _show_password_check();
}

void PasswordManagerApp::_after_failed_write() {
    if (!is_unlocked) return;
    // A change another program made is why the write may have been refused: take the file as it is.
    // Otherwise the vault took its change back together with its revision, and the list's positions
    // into its records hold again.
    if (!_reload_vault_from_disk()) _refresh_sidebar_count();
}

void PasswordManagerApp::_after_saved_write() {
    // Saved on top of another program's records: the list's positions point into records that
    // are gone, so count and list are drawn anew before any box is shown over them.
    if (!is_unlocked || !vault->merged_other_changes()) return;
    _refresh_sidebar_count();
    _refresh_list();
}

void PasswordManagerApp::_wipe_screen_texts() {
    // The search text is the user's own and stays for the next build of the main screen.
    if (login_screen_) {
        login_screen_->master_password_var.wipe();
        login_screen_->master_password_confirm_var.wipe();
    }
    if (DetailPanel* d = detail_panel()) d->wipe();
}

}  // namespace kalvor
