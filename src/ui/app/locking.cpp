// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWindow>

#include "ui/app/list_pane_state.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/entry_card.hpp"
#include "ui/screens/save_runner.hpp"

namespace kalvor {

void PasswordManagerApp::_bind_activity_tracking() {
    // Application-wide, beside any other filter: it sees the main window, its dialogs and boxes.
    qApp->installEventFilter(this);
}

bool PasswordManagerApp::is_activity(QObject* watched, QEvent* event) const {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
            return true;
        case QEvent::Wheel: {
            // The record list consumes wheel turns over it: scrolling alone is no activity.
            if (!list_canvas() || !list_canvas()->isVisible()) return true;
            const QPoint global = static_cast<QWheelEvent*>(event)->globalPosition().toPoint();
            const QPoint local = list_canvas()->mapFromGlobal(global);
            const bool over_list = list_canvas()->rect().contains(local) &&
                                   (!watched->isWidgetType() ||
                                    list_canvas()->window() == static_cast<QWidget*>(watched)->window());
            return !over_list;
        }
        default:
            return false;
    }
}

// Enter pressed anywhere in the main window, seen once: at the widget that has the keyboard
// focus (or the window itself when nothing has it), before that widget handles the key.
bool PasswordManagerApp::is_login_enter(QObject* watched, QEvent* event) const {
    if (login_screen_.isNull() || event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this) return false;
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == this ? widget == focus : widget == this;
}

// A key pressed in the main window, seen once: at the widget with the keyboard focus (or the window
// itself when nothing has it), before that widget handles it.
bool PasswordManagerApp::is_main_screen_key(QObject* watched, QEvent* event) const {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        current_view != QLatin1String("list"))
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this) return false;
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == this ? widget == focus : widget == this;
}

bool PasswordManagerApp::eventFilter(QObject* watched, QEvent* event) {
    if (is_unlocked && is_activity(watched, event)) _reset_auto_lock_timer();
    if (is_login_enter(watched, event)) {
        _handle_login_enter();
        return true;
    }
    if (is_main_screen_key(watched, event) && _main_screen_shortcut(static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void PasswordManagerApp::_reset_auto_lock_timer() {
    if (!is_unlocked) return;
    auto_lock_job.start(auto_lock_interval_ms);
}

void PasswordManagerApp::_auto_lock_due_to_inactivity() {
    if (!is_unlocked) return;
    _lock_application(true);
}

void PasswordManagerApp::_lock_application(bool show_message) {
    // A lock during a save waits for the write to reach the disk, then wipes.
    if (save_runner->running()) {
        save_runner->after_save([this, show_message] {
            if (is_unlocked) _lock_application(show_message);
        });
        return;
    }
    // The lock the user asks for may be taken back to keep an edit; the inactivity lock (the one
    // that tells the user afterwards) must lock, and drops the edit.
    if (!show_message && !_confirm_discard_unsaved_changes()) return;
    _clear_clipboard_of_secrets();
    _stop_watching_vault_file();
    // The texts of records are overwritten before the screen that shows them is destroyed.
    _wipe_screen_texts();
    vault->lock();
    selected_entry_id.reset();
    list_state_->showing_password_check = false;
    is_unlocked = false;
    auto_lock_job.stop();
    _build_login_screen();
    if (show_message) {
        show_info(_t("auto_lock_message"), _t("auto_lock_title"));
    }
}

}  // namespace kalvor
