// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <exception>

#include "core/app/translations.hpp"
#include "core/import/chrome_csv.hpp"
#include "core/vault/fs_errors.hpp"
#include "ui/app/list_pane_state.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/widgets.hpp"
#include "ui/screens/save_runner.hpp"

namespace kalvor {

void PasswordManagerApp::_import_chrome_csv() {
    if (save_runner->running()) return;
    if (!_confirm_discard_unsaved_changes()) return;
    // In the home folder, where browsers save their exports, not in whatever folder the program
    // was started from.
    const QString path = platform().open_file(this, _t("import_file_title"),
                                              {_t("csv_files"), _t("all_files")}, QDir::homePath());
    // Locked while the dialog was open: the login screen stays and nothing is read.
    if (path.isEmpty() || !is_unlocked) return;

    ChromeImport found;
    try {
        BusyCursor busy;
        found = read_chrome_csv(path.toStdString(), vault->entries);
    } catch (const std::exception& e) {
        show_error(_failure_text("import_read_failed", e), _t("import_failed_title"));
        return;
    }
    if (found.entries.empty()) {
        show_warning(_t("import_nothing_new"), _t("import_nothing_title"));
        return;
    }
    const QString question = QString::fromStdString(import_confirm_text(language_id, found));
    if (!_confirm_dialog(question, _t("confirm_import")) || !is_unlocked) return;

    const std::size_t count = found.entries.size();
    const std::string last_id = found.entries.back().id;
    try {
        // One write for the whole import; on failure the vault takes the records out again.
        vault->add_all(std::move(found.entries));
    } catch (const std::exception& e) {
        show_error(_failure_text("import_not_saved", e), _t("import_failed_title"));
        if (is_unlocked) _build_main_screen();
        return;
    }
    selected_entry_id = last_id;
    is_creating_new_entry = false;
    list_state_->active_category_filter = CATEGORY_ALL;
    list_state_->showing_password_check = false;
    _build_main_screen();
    show_info(
        QString::fromStdString(translate_count(language_id, "import_done", static_cast<long long>(count))),
        _t("import_done_title"));
}

void PasswordManagerApp::_export_csv() {
    // The file is not encrypted: the user is told so before choosing where it goes.
    if (!_confirm_dialog(_t("export_confirm_message"), _t("confirm_export")) || !is_unlocked) return;
    const QString path = platform().save_file(
        this, _t("export_file_title"), {_t("csv_files"), _t("all_files")}, QStringLiteral("kalvor.csv"));
    // Locked while the dialog was open: nothing is written.
    if (path.isEmpty() || !is_unlocked) return;
    try {
        export_chrome_csv(QFile::encodeName(path).toStdString(), vault->entries);
    } catch (const std::exception& e) {
        show_error(_t("export_failed") + QStringLiteral("\n\n") + _error_text(e), _t("export_failed_title"));
        return;
    }
    show_info(QString::fromStdString(
                  translate_count(language_id, "export_done", static_cast<long long>(vault->entries.size()))),
              _t("export_done_title"));
}

}  // namespace kalvor
