// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's own fields, for tests and benchmarks that set a screen up or check it where no
// widget shows it (the vault's records, the chosen record, the timers). The window keeps them
// private; only this friend reaches them, so application code cannot lean on them.
#include "ui/app/list_pane_state.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/login_screen.hpp"

namespace kalvor {

struct WindowTestAccess {
    explicit WindowTestAccess(PasswordManagerApp& app)
        : login_screen(app.login_screen_),
          color_scheme_id(app.color_scheme_id),
          language_id(app.language_id),
          colors(app.colors),
          window_icon(app.window_icon),
          vault(app.vault),
          selected_entry_id(app.selected_entry_id),
          clipboard_clear_job(app.clipboard_clear_job),
          last_copied_password(app.last_copied_password),
          auto_lock_job(app.auto_lock_job),
          is_unlocked(app.is_unlocked),
          current_view(app.current_view),
          is_creating_new_entry(app.is_creating_new_entry),
          search_refresh_job(app.list_state_->search_refresh_job),
          active_category_filter(app.list_state_->active_category_filter),
          save_runner(app.save_runner),
          search_var(app.list_state_->search_var),
          showing_password_check(app.list_state_->showing_password_check),
          auto_lock_interval_ms(app.auto_lock_interval_ms) {}

    // The login screen's part while that screen stands.
    QPointer<LoginScreen>& login_screen;
    std::string& color_scheme_id;
    std::string& language_id;
    ColorMap& colors;
    std::optional<QIcon>& window_icon;
    std::unique_ptr<Vault>& vault;
    std::optional<std::string>& selected_entry_id;
    QTimer& clipboard_clear_job;
    std::optional<QString>& last_copied_password;
    QTimer& auto_lock_job;
    bool& is_unlocked;
    QString& current_view;
    bool& is_creating_new_entry;
    QTimer& search_refresh_job;
    std::string& active_category_filter;
    std::unique_ptr<SaveRunner>& save_runner;
    std::unique_ptr<BoundText>& search_var;
    bool& showing_password_check;
    int& auto_lock_interval_ms;
};

// `fields_of(*app).vault` reads as `app->vault` did while the field was public.
inline WindowTestAccess fields_of(PasswordManagerApp& app) { return WindowTestAccess(app); }
// The same for a check that only reads them.
inline WindowTestAccess fields_of(const PasswordManagerApp& app) {
    return WindowTestAccess(const_cast<PasswordManagerApp&>(app));
}

// The login screen's typed passwords; null while another screen stands.
inline LoginScreen* login_of(const PasswordManagerApp& app) { return fields_of(app).login_screen; }

}  // namespace kalvor
