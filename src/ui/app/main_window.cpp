// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/main_window.hpp"

#include <openssl/crypto.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <algorithm>
#include <functional>
#include <string_view>

#include "core/app/error_text.hpp"
#include "core/app/settings.hpp"
#include "core/app/translations.hpp"
#include "core/vault/fs_errors.hpp"
#include "ui/app/list_pane_state.hpp"
#include "ui/app/styles.hpp"
#include "ui/screens/conflict_merge.hpp"
#include "ui/screens/main_screen.hpp"
#include "ui/screens/save_runner.hpp"

namespace kalvor {

namespace {

// The icon files lie beside the program in a build folder; an installed program (P/bin/kalvor)
// finds them in its data folder, P/share/kalvor.
QString icon_directory() {
    const QDir beside(QCoreApplication::applicationDirPath());
    if (beside.exists(QStringLiteral("kalvor_logo.png")) || beside.exists(QStringLiteral("kalvor_logo.ico")))
        return beside.path();
    return QDir::cleanPath(beside.filePath(QStringLiteral(KALVOR_DATADIR_FROM_BINDIR)));
}

}  // namespace

QString APP_ICON_FILE() { return icon_directory() + QStringLiteral("/kalvor_logo.png"); }
QString APP_ICON_BITMAP_FILE() { return icon_directory() + QStringLiteral("/kalvor_logo.ico"); }

PasswordManagerApp::PasswordManagerApp(PlatformServices* services)
    : list_state_(std::make_unique<ListPaneState>()),
      own_platform_(services ? nullptr : std::make_unique<QtPlatformServices>()),
      platform_(services ? services : own_platform_.get()) {
    apply_dark_base_theme(*qApp);
    // Nothing is read from a data directory that is not safe to use (a link, someone else's).
    check_app_dir();
    color_scheme_id = _load_color_scheme_id();
    language_id = _load_language_id();
    colors = color_scheme(color_scheme_id);
    _apply_color_scheme_style();
    _apply_language();
    _fit_window_to_screen();
    _apply_window_icon();
    vault = std::make_unique<Vault>();
    save_runner = std::make_unique<SaveRunner>(this, [this] { return _t("save_busy"); });
    vault->write_runner = [this](const std::function<void()>& work) { save_runner->run(work); };

    for (QTimer* timer : {&clipboard_clear_job, &auto_lock_job, &list_state_->search_refresh_job})
        timer->setSingleShot(true);
    list_state_->search_refresh_job.setInterval(SEARCH_DEBOUNCE_MS);
    connect(&auto_lock_job, &QTimer::timeout, this, &PasswordManagerApp::_auto_lock_due_to_inactivity);
    connect(&list_state_->search_refresh_job, &QTimer::timeout, this,
            &PasswordManagerApp::_run_scheduled_refresh_list);
    connect(&clipboard_clear_job, &QTimer::timeout, this, &PasswordManagerApp::_clear_clipboard_if_unchanged);
    // A clearing that had to wait for the focus (see _clear_clipboard_if_unchanged) runs once the
    // window has it again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && last_copied_password && !clipboard_clear_job.isActive())
            _clear_clipboard_if_unchanged();
    });
    // A replace by another program arrives as several notices (new file, rename): one reload.
    vault_reload_job.setSingleShot(true);
    vault_reload_job.setInterval(VAULT_RELOAD_DEBOUNCE_MS);
    connect(&vault_reload_job, &QTimer::timeout, this, [this] {
        _watch_vault_file();  // the watch of a replaced file ends with it
        _reload_vault_from_disk();
        // A conflict copy a sync engine put beside the vault file.
        ConflictMerge::of(*this).merge_now(ConflictMerge::When::FolderChanged);
    });

    _bind_activity_tracking();
    _build_login_screen();
    QTimer::singleShot(150, this, &PasswordManagerApp::_apply_window_icon);
}

PasswordManagerApp::~PasswordManagerApp() {
    qApp->removeEventFilter(this);
    _wipe_screen_texts();
    vault->lock();
}

std::string PasswordManagerApp::_load_color_scheme_id() {
    return load_setting("color_scheme", DEFAULT_COLOR_SCHEME, color_scheme_ids());
}

void PasswordManagerApp::_apply_language() {
    load_qt_translations(language_id);
    // Qt's own dialogs (the file dialog's dates and sizes) follow the locale, not the translator.
    QLocale::setDefault(QLocale(QString::fromStdString(language_id)));
    setWindowTitle(_t("app_title"));
}

std::string PasswordManagerApp::_load_language_id() { return startup_language_id(); }

void PasswordManagerApp::_save_color_scheme_id() { save_settings(color_scheme_id, language_id); }

QString PasswordManagerApp::_t(std::string_view key) const {
    return QString::fromStdString(translate(language_id, key));
}

QString PasswordManagerApp::_failure_text(std::string_view key, const std::exception& error) const {
    return _t(key) + QStringLiteral("\n\n") +
           _t("failure_reason").replace(QStringLiteral("{reason}"), _error_text(error));
}

QString PasswordManagerApp::_error_text(const std::exception& error) const {
    return QString::fromStdString(error_text(language_id, error));
}

QString PasswordManagerApp::_category_label(std::string_view category) const {
    return QString::fromStdString(category_label(language_id, category));
}

std::array<int, 3> PasswordManagerApp::_hex_to_rgb(std::string_view color) const { return hex_to_rgb(color); }
std::string PasswordManagerApp::_rgb_to_hex(int r, int g, int b) const { return rgb_to_hex(r, g, b); }
std::string PasswordManagerApp::_mix_color(std::string_view color, std::string_view target,
                                           double ratio) const {
    return mix_color(color, target, ratio);
}
ColorMap PasswordManagerApp::_derived_colors() const { return derived_colors(colors); }

void PasswordManagerApp::_apply_color_scheme_style() {
    const ColorMap derived = _derived_colors();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(QString::fromStdString(derived.at("app_bg"))));
    setPalette(pal);
    // One sheet for the whole application, so that dialogs and boxes share the named styles.
    qApp->setStyleSheet(build_style_sheet(colors));
}

void PasswordManagerApp::_fit_window_to_screen() {
    constexpr QSize WINDOW_SIZE(1280, 780), WINDOW_MINIMUM(1180, 680);
    QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where) return;
    const QRect area = where->availableGeometry();
    // The window manager's frame (title bar, borders) is known once the window is shown.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    const QSize room = (area.size() - frame).expandedTo(QSize(1, 1));
    // A screen smaller than the minimum gets a window as large as it: the screens scroll there
    // rather than anything reaching past the screen's edge.
    setMinimumSize(WINDOW_MINIMUM.boundedTo(room));
    if (!isVisible())
        resize(WINDOW_SIZE.boundedTo(room));
    else if (!area.contains(frameGeometry()))
        resize(size().boundedTo(room));
    else if (centred_with_frame_ || frame.isNull())
        return;
    // Placed once more when the frame is first known: centred is the frame, not the content.
    centred_with_frame_ = isVisible() && !frame.isNull();
    const QSize outer = size() + frame;
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

void PasswordManagerApp::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_once_) return;
    shown_once_ = true;
    // Once the window manager has framed the window, the frame may push it past the work area.
    QTimer::singleShot(0, this, &PasswordManagerApp::_fit_window_to_screen);
    QTimer::singleShot(300, this, &PasswordManagerApp::_fit_window_to_screen);
}

void PasswordManagerApp::_apply_window_icon() {
    const QString png = QFileInfo(APP_ICON_FILE()).absoluteFilePath();
    const QString ico = QFileInfo(APP_ICON_BITMAP_FILE()).absoluteFilePath();
    if (!QFileInfo::exists(png) && !QFileInfo::exists(ico)) {
        // Installed without its own files (a distribution's layout): the icon theme's.
        const QIcon themed = QIcon::fromTheme(QStringLiteral(KALVOR_APP_ID));
        if (!themed.isNull()) {
            setWindowIcon(themed);
            qApp->setWindowIcon(themed);
        }
        return;
    }
    if (QFileInfo::exists(png)) {
        QIcon icon(png);
        if (icon.isNull() || icon.availableSizes().isEmpty()) {
            window_icon.reset();
        } else {
            window_icon = icon;
            setWindowIcon(icon);
        }
    }
    if (QFileInfo::exists(ico)) {
        QIcon icon(ico);
        if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
            setWindowIcon(icon);
            qApp->setWindowIcon(icon);  // dialogs and boxes opened from now on
        }
    }
}

void PasswordManagerApp::_clear_window() {
    list_state_->search_refresh_job.stop();
    _stop_totp_refresh();
    // Our own dialogs belong to the screen they were opened from: closing them here is what makes
    // a dialog that is open when the vault locks answer "no" and save nothing.
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (dialog->property("kalvor_dialog").toBool()) {
            dialog->reject();
            dialog->hide();
            dialog->deleteLater();
        }
    }
    // The widgets of the screen go with it: from now on the window reaches none of them.
    main_screen_.clear();
    login_screen_.clear();
    if (QWidget* old = takeCentralWidget()) {
        // Deleted once control is back in the event loop: the handler that asked for the switch
        // may be running inside one of these widgets.
        old->hide();
        old->deleteLater();
    }
}

void PasswordManagerApp::show_info(const QString& message, const QString& title) {
    platform_->message_box(this, BoxKind::Information, title, message);
}
void PasswordManagerApp::show_warning(const QString& message, const QString& title) {
    platform_->message_box(this, BoxKind::Warning, title, message);
}
void PasswordManagerApp::show_error(const QString& message, const QString& title) {
    platform_->message_box(this, BoxKind::Error, title, message);
}

void PasswordManagerApp::closeEvent(QCloseEvent* event) {
    // A save under way ends first, and the window closes once the change is on the disk.
    if (save_runner->running()) {
        event->ignore();
        save_runner->after_save([this] { close(); });
        return;
    }
    // A password copied a moment ago should not outlive the program on the clipboard.
    _clear_clipboard_of_secrets();
    QMainWindow::closeEvent(event);
}

namespace {

// Empties the clipboard and the primary selection where `is_secret` takes the text they hold;
// false when one of them could not be emptied now.
bool clear_selections(PlatformServices& platform,
                      const std::function<bool(const QString&, ClipboardMode)>& is_secret) {
    bool done = true;
    for (const ClipboardMode mode : {ClipboardMode::Clipboard, ClipboardMode::Primary}) {
        auto text = platform.clipboard_text(mode);
        if (!text || text->isEmpty()) continue;
        if (is_secret(*text, mode) && !platform.clear_clipboard(mode)) done = false;
        // A copy of its own (read from another program) is overwritten; one that shares the
        // clipboard's buffer is the text of a field or of the remembered copy, and stays.
        if (text->isDetached()) overwrite_text(*text);
    }
    return done;
}

}  // namespace

void PasswordManagerApp::_clear_clipboard_if_unchanged() {
    clipboard_clear_job.stop();
    if (!last_copied_password) return;
    const QString& copied = *last_copied_password;
    if (!clear_selections(*platform_, [&](const QString& text, ClipboardMode) { return text == copied; }))
        return;
    overwrite_text(*last_copied_password);
    last_copied_password.reset();
}

void PasswordManagerApp::_clear_clipboard_of_secrets() {
    clipboard_clear_job.stop();
    const auto is_secret = [this](const QString& text, ClipboardMode mode) {
        if (platform_->owns_clipboard(mode)) return true;
        if (last_copied_password && text == *last_copied_password) return true;
        std::string utf8 = text.toStdString();
        const bool a_password =
            std::any_of(vault->entries.begin(), vault->entries.end(), [&](const auto& entry) {
                return std::string_view(entry.password.data(), entry.password.size()) == utf8;
            });
        OPENSSL_cleanse(utf8.data(), utf8.size());
        return a_password;
    };
    if (!clear_selections(*platform_, is_secret)) return;
    if (last_copied_password) overwrite_text(*last_copied_password);
    last_copied_password.reset();
}

}  // namespace kalvor
