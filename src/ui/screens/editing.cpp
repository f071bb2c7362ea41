// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLineEdit>
#include <QPlainTextEdit>
#include <exception>
#include <system_error>

#include "core/vault/fs_errors.hpp"
#include "core/vault/text.hpp"
#include "ui/app/list_pane_state.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/detail_panel.hpp"
#include "ui/screens/save_runner.hpp"

namespace kalvor {
namespace {

WipingString trimmed(const BoundText* value) {
    return value ? WipingString(trim_whitespace(secret_utf8(value->get()))) : WipingString();
}

// A record that is gone is the vault's own refusal: the screen is rebuilt from the vault. Any other
// failure (the disk, or another program that changed the file) has been taken back in memory, so
// the list already shows what the file holds, and the form keeps what the user typed.
bool record_gone(const std::exception& error) { return error_kind(error) == ErrorKind::entry_missing; }

// What a failed write tells the user: the vault's own message when it refused, otherwise that the
// change did not reach the disk, and why.
QString write_failure_message(const PasswordManagerApp& app, const std::exception& error) {
    if (dynamic_cast<const VaultValueError*>(&error) || dynamic_cast<const VaultStateError*>(&error))
        return app._error_text(error);
    return app._failure_text("change_not_saved", error);
}

}  // namespace

std::optional<PasswordEntry> PasswordManagerApp::_entry_from_form() {
    // The form's values as texts that wipe themselves, moved into the record.
    const DetailPanel* d = detail_panel();
    WipingString title = trimmed(d ? d->title_var.get() : nullptr);
    WipingString username = trimmed(d ? d->username_var.get() : nullptr);
    WipingString password = d ? secret_utf8(d->password_var->get()) : WipingString();
    WipingString url = trimmed(d ? d->url_var.get() : nullptr);
    QString note_form = d && d->note_text ? d->note_text->toPlainText() : QString();
    WipingString note(trim_whitespace(secret_utf8(note_form)));
    overwrite_text(note_form);
    const WipingString category = d ? trimmed(d->category_var.get()) : WipingString(CATEGORY_PERSONAL);
    if (title.empty()) {
        show_warning(_t("missing_title"), _t("missing_title_title"));
        return std::nullopt;
    }
    if (password.empty()) {
        show_warning(_t("missing_entry_password"), _t("missing_password_title"));
        return std::nullopt;
    }
    return PasswordEntry(std::move(title), std::move(username), std::move(password), std::move(url),
                         std::move(note), stored_category(category));
}

void PasswordManagerApp::_add_entry_from_form() {
    // One write at a time: the form takes no input while one runs, nor do its keys.
    if (save_runner->running()) return;
    auto entry = _entry_from_form();
    if (!entry) return;
    const std::string id = entry->id;
    try {
        vault->add(std::move(*entry));
    } catch (const std::exception& e) {
        show_error(write_failure_message(*this, e), _t("cannot_save_title"));
        _after_failed_write();
        return;
    }
    selected_entry_id = id;
    is_creating_new_entry = false;
    _after_saved_write();
    show_info(_t("entry_saved"), _t("done"));
    if (!is_unlocked) return;
    _build_main_screen();
    _focus_list();
}

void PasswordManagerApp::_save_selected_entry() {
    if (save_runner->running()) return;
    if (!selected_entry_id) {
        show_warning(_t("select_record_first"), _t("no_record_selected"));
        return;
    }
    auto entry = _entry_from_form();
    if (!entry) return;
    try {
        vault->update(*selected_entry_id, std::move(*entry));
    } catch (const std::exception& e) {
        show_error(write_failure_message(*this, e), _t("cannot_save_title"));
        if (is_unlocked && record_gone(e))
            _build_main_screen();
        else
            _after_failed_write();
        return;
    }
    is_creating_new_entry = false;
    _after_saved_write();
    show_info(_t("changes_saved"), _t("done"));
    if (!is_unlocked) return;
    _build_main_screen();
    _focus_list();
}

void PasswordManagerApp::_delete_selected_entry() {
    if (save_runner->running()) return;
    if (!selected_entry_id) {
        show_warning(_t("select_record_first"), _t("no_record_selected"));
        return;
    }
    const std::string id = *selected_entry_id;
    if (!_confirm_dialog(_t("delete_confirm_message"), _t("confirm_delete"))) return;
    if (!is_unlocked) return;
    try {
        vault->delete_entry(id);
    } catch (const std::exception& e) {
        show_error(write_failure_message(*this, e), _t("cannot_delete_title"));
        if (is_unlocked) _refresh_list();
        _after_failed_write();
        return;
    }
    const auto visible = _filtered_entries();
    const PasswordEntry* next = visible.empty() ? nullptr : visible.front();
    selected_entry_id = next ? std::optional<std::string>(next->id) : std::nullopt;
    is_creating_new_entry = false;
    _refresh_sidebar_count();
    _refresh_list();
    if (list_state_->showing_password_check) _show_password_check();
    if (detail_container()) _render_detail_panel(next);
    _focus_list();
    show_info(_t("entry_deleted"), _t("done"));
}

PasswordManagerApp::DetailFormValues PasswordManagerApp::_detail_form_values() const {
    const DetailPanel* d = detail_panel();
    return d ? d->values() : DetailFormValues{};
}

bool PasswordManagerApp::_form_differs_from_record() const {
    const DetailPanel* d = detail_panel();
    if (!detail_container() || !d || !d->note_text || !d->baseline) return false;
    DetailFormValues now = _detail_form_values();
    // A new record counts as changed by typed text only, not by the category chip alone.
    if (is_creating_new_entry || !selected_entry_id) now.category = d->baseline->category;
    return now != *d->baseline;
}

bool PasswordManagerApp::_confirm_discard_unsaved_changes() {
    if (!_form_differs_from_record()) return true;
    // A lock while the question is open closes it with no: the action does not go on.
    if (!_confirm_dialog(_t("discard_changes_message"), _t("discard_changes_title")) || !is_unlocked)
        return false;
    // Yes drops the edit now, also for an action that leaves the form standing (settings, import).
    const bool creating = is_creating_new_entry || !selected_entry_id;
    _render_detail_panel(creating ? nullptr : vault->find_by_id(*selected_entry_id));
    return true;
}

void PasswordManagerApp::_new_entry() {
    if (save_runner->running()) return;
    if (!_confirm_discard_unsaved_changes()) return;
    _build_detail_screen(std::nullopt);
    if (DetailPanel* d = detail_panel(); d && d->title_entry) d->title_entry->setFocus(Qt::OtherFocusReason);
}

void PasswordManagerApp::_cancel_detail_edit() {
    if (save_runner->running()) return;
    is_creating_new_entry = false;
    if (!selected_entry_id && !vault->entries.empty()) selected_entry_id = vault->entries.front().id;
    _build_main_screen();
    _focus_list();
}

}  // namespace kalvor
