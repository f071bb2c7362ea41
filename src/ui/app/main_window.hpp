// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/colors.hpp"
#include "core/vault/master_password.hpp"
#include "core/vault/vault.hpp"
#include "ui/app/bound_text.hpp"
#include "ui/app/platform.hpp"

class QScrollArea;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QDialog;
class QFileSystemWatcher;
class QKeyEvent;
class QListWidget;
class QGridLayout;

namespace kalvor {

class RecordListView;
class DetailPanel;
class MainScreen;
class LoginScreen;
struct ListPaneState;
struct DetailFormValues;
class SaveRunner;

inline constexpr int AUTO_LOCK_SECONDS = 300;
inline constexpr int CLIPBOARD_CLEAR_SECONDS = 20;
// A search of fewer records than this takes a few milliseconds and runs at every keystroke; above
// it the keystrokes typed within SEARCH_DEBOUNCE_MS of each other make one search.
inline constexpr std::size_t SEARCH_DEBOUNCE_MIN_RECORDS = 50000;
inline constexpr int SEARCH_DEBOUNCE_MS = 10;
// From this many records the search texts are made on another thread right after the unlock.
inline constexpr std::size_t SEARCH_PREPARE_MIN_RECORDS = 1000;
inline constexpr int VAULT_RELOAD_DEBOUNCE_MS = 50;

QString APP_ICON_FILE();
QString APP_ICON_BITMAP_FILE();

// Returns when Argon2id and Fernet work here; otherwise shows the platform's error box and ends
// the process with status 1, before any window or data directory exists.
void check_required_dependencies_or_exit();
// The text of its error box: four paragraphs, the last one the installation command.
QString missing_dependency_message(std::string_view language_id);
// The language of the boxes shown before a window exists: the saved one, or the system's when
// nothing is saved or the settings cannot be read.
std::string startup_box_language_id();
// The box of a window that could not be opened (a data folder that cannot be used, no HOME), in
// that language.
void show_startup_failure(PlatformServices& platform, const std::exception& error);
// The box of a failure no handler expected, in `language_id`.
void show_unexpected_failure(PlatformServices& platform, QWidget* parent, std::string_view language_id,
                             const std::exception& error);

// The one main window. It owns the vault, the widgets of the current screen (rebuilt from
// scratch at every switch), the bound text values of the screens and the pending timers.
class PasswordManagerApp : public QMainWindow {
    Q_OBJECT
public:
    // `services` answers message boxes, the file dialog and the clipboard; by default Qt's.
    explicit PasswordManagerApp(PlatformServices* services = nullptr);
    ~PasswordManagerApp() override;

    // --- settings and translations
    std::string _load_color_scheme_id();
    std::string _load_language_id();
    void _save_color_scheme_id();
    QString _t(std::string_view key) const;
    // The text of `key`, a blank line and the reason the error gives, for a box that reports it.
    QString _failure_text(std::string_view key, const std::exception& error) const;
    // A failure's own text in the window's language.
    QString _error_text(const std::exception& error) const;
    const std::string& _language() const { return language_id; }
    QString _category_label(std::string_view category) const;

    // --- colours and styles
    std::array<int, 3> _hex_to_rgb(std::string_view color) const;
    std::string _rgb_to_hex(int r, int g, int b) const;
    std::string _mix_color(std::string_view color, std::string_view target, double ratio) const;
    ColorMap _derived_colors() const;
    void _apply_color_scheme_style();

    // --- window
    void _apply_window_icon();
    void _clear_window();
    // The window's size and minimum: 1280 x 780 and 1180 x 680, or the screen's work area where that
    // is smaller, centred in it. Called again once the window manager's frame is known.
    void _fit_window_to_screen();

    // --- locking
    void _bind_activity_tracking();
    void _reset_auto_lock_timer();
    void _auto_lock_due_to_inactivity();
    void _lock_application(bool show_message = false);

    // --- login screen
    void _build_login_screen();
    // The login screen's language drop-down: switches the window's language at once and saves it.
    void _choose_login_language(const std::string& lang_id);
    // The language the window's texts use, for Qt's own texts too (dates, sizes, buttons).
    void _apply_language();
    void _handle_login_enter();
    void _unlock_vault();

    // --- main screen
    void _build_main_screen();
    QPushButton* _sidebar_nav_item(QWidget* parent, int row, const QString& label, bool active,
                                   std::function<void()> command);
    void _show_vault_home();
    QString _vault_count_text() const;
    void _refresh_sidebar_count();
    void _build_detail_screen(std::optional<std::string> entry_id);
    // The main screen's shortcuts, for a key pressed in the window; true when one was taken.
    bool _main_screen_shortcut(QKeyEvent* event);
    // Tab goes through the screen as it reads: sidebar, search, chips, list, form, footer.
    void _apply_main_tab_order();
    void _focus_list();

    // --- record list
    std::vector<const PasswordEntry*> _filtered_entries() const;
    void _schedule_refresh_list();
    void _run_scheduled_refresh_list();
    void _refresh_list();
    QString _entry_icon(const PasswordEntry& entry) const;
    // The one way a record is chosen, by a press on its card or by the keyboard.
    void _select_entry(const std::string& entry_id);
    // Shows `selected_entry_id` in the list: highlighted (unless a new record is being made),
    // current for the keyboard and scrolled into view.
    void _sync_list_selection();
    void _render_category_filters();
    void _set_category_filter(const std::string& category);
    void _bind_list_scrolling(QWidget* widget);
    void _on_list_mousewheel(int delta);

    // --- detail panel
    // The detail panel of the screen now shown (its form's values and fields); null while none
    // stands.
    DetailPanel* detail_panel() const;
    void _render_detail_panel(const PasswordEntry* entry);
    // Puts another record into the form standing for a record; false when no such form stands.
    // Whatever the form shows of a record is filled here as well as built by the render.
    bool _fill_detail_panel(const PasswordEntry& entry);
    QLineEdit* _detail_entry(QWidget* parent, int row, const QString& label, BoundText& variable);
    void _detail_category(QWidget* parent, int row);
    void _set_detail_category(const std::string& category);
    void _apply_note_text_colors();
    void _toggle_password_visibility();
    // The show button says whether the password shows: pressed, and its text the way back.
    void _show_password_toggle_state();

    // --- password tools
    void _generate_password();
    int _password_strength_score(const QString& password) const;
    void _update_password_strength();
    void _copy_password();
    void _copy_username();
    // A part of a password field's shown text the user copied (Ctrl+C, the context menu).
    void _copy_secret_text(const QString& text);
    // --- one-time code row of the detail panel
    // The row, hidden until _show_totp_for finds an otpauth URI in the shown record's note; then it
    // holds the code and its seconds, refreshed each second, or one line saying why there is none.
    QWidget* _build_totp_row(int space_above);
    void _show_totp_for(const PasswordEntry* entry);
    void _stop_totp_refresh();
    void _copy_totp_code();

    // --- opening the URL
    // Puts the open button beside the URL field that _detail_entry placed.
    void _add_open_url_button(QLineEdit* field);
    void _open_entry_url();

    // --- password health check in the list pane
    // Shows it in place of the record list, afresh; it stays through rebuilds of the main screen
    // (a saved change shows its effect) until "Kalvor", an import or a lock.
    void _show_password_check();

    // --- confirmation dialog: true only for yes
    bool _confirm_dialog(const QString& message, const QString& title);

    // --- unsaved edits
    // What the detail form holds; compared with what it held when it was rendered.
    using DetailFormValues = kalvor::DetailFormValues;
    DetailFormValues _detail_form_values() const;
    // True when the form differs from the record it shows, or, for a new record, holds any text.
    bool _form_differs_from_record() const;
    // True to go on: nothing would be lost, or the user agreed to drop the edits. Called first by
    // every action that replaces the form on the user's request; the inactivity lock does not ask.
    bool _confirm_discard_unsaved_changes();

    // --- editing
    std::optional<PasswordEntry> _entry_from_form();
    void _add_entry_from_form();
    void _save_selected_entry();
    void _delete_selected_entry();
    void _new_entry();
    void _cancel_detail_edit();

    // --- import and export
    void _import_chrome_csv();
    void _export_csv();

    // --- following the vault file
    // While unlocked, the data directory and the vault file are watched: a change by another
    // program (an atomic replace brings a new inode, so the directory is watched too) reloads the
    // records with the vault's key and re-renders the list, keeping the selection, the filter,
    // the search text and whatever is being typed in the detail form.
    void _watch_vault_file();
    void _stop_watching_vault_file();
    // True when the records were reloaded; a file that no longer opens is reported once.
    bool _reload_vault_from_disk();
    // After the vault's records were replaced (a reload, a merge): count, list, and the detail
    // panel unless its form was being edited (`form_edited`) or still shows `shown` as it was.
    void _show_records_anew(const std::optional<PasswordEntry>& shown, bool form_edited);
    // After a change that could not be saved: the list and count agree with the file again.
    void _after_failed_write();
    // After a change that was saved: the same when it was merged with another program's records.
    void _after_saved_write();
    // Overwrites the texts of records and passwords the screen holds before it is destroyed.
    void _wipe_screen_texts();

    // --- settings and master-password dialogs
    // Both dialogs are modal children of the window and return at once; a lock closes them.
    void _open_settings_dialog();
    void _save_settings_dialog(QDialog* dialog, const std::string& scheme_id, const std::string& lang_id);
    void _open_change_master_password_form();
    QLineEdit* _dialog_password_entry(QWidget* parent, int row, const QString& label, BoundText& variable);
    void _change_master_password(QDialog* dialog, const QString& old_password, const QString& new_password,
                                 const QString& confirmation);

    // --- backups: the settings dialog's way to an earlier version of the vault
    void _open_restore_backup_dialog();
    // The password a backup from before a change of the master password was written under; nullopt
    // when the user cancelled (or a lock closed the question).
    std::optional<QString> _ask_backup_password();
    void _restore_backup(QDialog* dialog, const std::string& name);

    // --- clipboard
    // The clipboard and the primary selection are emptied where they still hold the text copied
    // last. One that cannot be emptied now (Wayland, no focus, no wl-copy) keeps that text
    // remembered, with no timer, and is emptied when the window is active again.
    void _clear_clipboard_if_unchanged();
    // At a lock and at exit: emptied also where they hold any text this program put there or a
    // record's password.
    void _clear_clipboard_of_secrets();
    // Remembers `text` as the secret copied last and has the clipboard cleared of it in time.
    void _remember_copied_secret(const QString& text);

    // Boxes go through the platform services; the message first, then the title.
    void show_info(const QString& message, const QString& title);
    void show_warning(const QString& message, const QString& title);
    void show_error(const QString& message, const QString& title);
    // A master-password check that failed, in its box.
    void _show_failed_check(const CheckMessage& message);

    // Widgets of the main screen; null when that screen is not standing.
    QPushButton* home_nav_item() const;
    QPushButton* password_check_nav_item() const;
    BoundText* sidebar_count_var() const;
    QFrame* list_pane() const;
    QLineEdit* search_entry() const;
    QFrame* category_filter_frame() const;
    RecordListView* list_canvas() const;  // the record list
    QFrame* detail_container() const;
    QFrame* password_check_pane() const;
    QListWidget* password_check_list() const;
    PlatformServices& platform() { return *platform_; }

    // What the window's parts read of the state that spans screens.
    Vault& current_vault() const { return *vault; }
    bool unlocked() const { return is_unlocked; }
    const std::optional<std::string>& selected_id() const { return selected_entry_id; }
    bool creating_new_entry() const { return is_creating_new_entry; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // ---------------------------------------------------------------- fields
    // Tests reach the fields below through it (tests/ui/window_fields.hpp).
    friend struct WindowTestAccess;

    std::string color_scheme_id;
    std::string language_id;
    ColorMap colors;
    std::optional<QIcon> window_icon;
    std::unique_ptr<Vault> vault;
    std::optional<std::string> selected_entry_id;
    QTimer clipboard_clear_job;
    std::optional<QString> last_copied_password;
    QTimer auto_lock_job;
    bool is_unlocked = false;
    QString current_view = QStringLiteral("login");
    bool is_creating_new_entry = false;
    // Runs the vault's writes off the window's thread (see SaveRunner).
    std::unique_ptr<SaveRunner> save_runner;

    // The search, the category filter and the password check, kept across rebuilds of the main
    // screen.
    std::unique_ptr<ListPaneState> list_state_;

    // How long the inactivity lock waits; a constant but for tests that cannot wait five minutes.
    int auto_lock_interval_ms = AUTO_LOCK_SECONDS * 1000;

    // Steps of _build_main_screen.
    std::optional<std::string> _choose_main_screen_entry();
    QWidget* _build_sidebar(QWidget* root);
    void _build_list_pane();
    QLineEdit* _build_search_field();
    QWidget* _build_record_list();
    // Steps of _render_detail_panel; `record` is null for the new-record form.
    QWidget* _build_detail_header(const PasswordEntry* record);
    QWidget* _build_detail_form(const PasswordEntry* record);
    QWidget* _build_password_row(QLabel* password_label);
    void _add_strength_meter(QGridLayout* form_grid, const ColorMap& derived);
    QPlainTextEdit* _build_note_field(QWidget* form, QLabel* note_label, const PasswordEntry* record);
    QWidget* _build_detail_footer(bool creating);

    bool is_activity(QObject* watched, QEvent* event) const;
    std::unique_ptr<PlatformServices> own_platform_;
    PlatformServices* platform_;
    // The login screen's typed passwords while it stands; Enter unlocks only then.
    QPointer<LoginScreen> login_screen_;
    bool is_login_enter(QObject* watched, QEvent* event) const;
    bool is_main_screen_key(QObject* watched, QEvent* event) const;
    // The state of the detail panel's last render; detail_panel() gives it while its screen stands.
    QPointer<DetailPanel> detail_panel_;
    // The widgets of the main screen while it stands.
    QPointer<MainScreen> main_screen_;
    // Following the vault file: the watch, the debounce of its notices, and whether a file that
    // no longer opens was reported.
    QFileSystemWatcher* vault_watcher = nullptr;
    QTimer vault_reload_job;
    bool vault_reload_warned = false;
    bool shown_once_ = false;
    bool centred_with_frame_ = false;
};

}  // namespace kalvor
