// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QTranslator>
#include <memory>

#include "app/wl_clipboard.hpp"

namespace kalvor {

void QtPlatformServices::message_box(QWidget* parent, BoxKind kind, const QString& title,
                                     const QString& message) {
    const auto icon = kind == BoxKind::Information ? QMessageBox::Information
                      : kind == BoxKind::Warning   ? QMessageBox::Warning
                                                   : QMessageBox::Critical;
    QMessageBox box(icon, title, message, QMessageBox::Ok, parent);
    box.exec();
}

QString QtPlatformServices::open_file(QWidget* parent, const QString& title, const QStringList& filters,
                                      const QString& directory) {
    return QFileDialog::getOpenFileName(parent, title, directory, filters.join(QStringLiteral(";;")));
}

QString QtPlatformServices::choose_directory(QWidget* parent, const QString& title, const QString& directory) {
    return QFileDialog::getExistingDirectory(parent, title, directory, QFileDialog::ShowDirsOnly);
}

QString QtPlatformServices::save_file(QWidget* parent, const QString& title, const QStringList& filters,
                                      const QString& suggested_name) {
    return QFileDialog::getSaveFileName(parent, title, QDir::home().filePath(suggested_name),
                                        filters.join(QStringLiteral(";;")));
}

bool QtPlatformServices::set_clipboard_text(const QString& text, bool secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    auto* data = new QMimeData;
    data->setText(text);
    // Clipboard managers (Klipper and others that honour this hint) keep no history of it.
    if (secret) data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
    return clipboard->text() == text;
}

namespace {

QClipboard::Mode qt_mode(ClipboardMode mode) {
    return mode == ClipboardMode::Primary ? QClipboard::Selection : QClipboard::Clipboard;
}

// Under Wayland, with no window of ours focused, Qt's clipboard can neither learn what another
// program copied nor change the clipboard on every compositor.
bool needs_wl_clipboard() {
    return wl_clipboard::is_wayland_session() && QGuiApplication::applicationState() != Qt::ApplicationActive;
}

}  // namespace

std::optional<QString> QtPlatformServices::clipboard_text(ClipboardMode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    if (mode == ClipboardMode::Primary && !clipboard->supportsSelection()) return std::nullopt;
    // What we put there ourselves Qt knows without asking, and only we could hand it to wl-paste.
    if (needs_wl_clipboard() && !owns_clipboard(mode))
        return wl_clipboard::read(mode == ClipboardMode::Primary);
    return clipboard->text(qt_mode(mode));
}

bool QtPlatformServices::clear_clipboard(ClipboardMode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    if (mode == ClipboardMode::Primary && !clipboard->supportsSelection()) return false;
    if (needs_wl_clipboard()) return wl_clipboard::clear(mode == ClipboardMode::Primary);
    // The empty text, not QClipboard::clear(): giving the clipboard up would let some clipboard
    // managers bring back their previous entry, the password among them.
    clipboard->setText(QString(), qt_mode(mode));
    return clipboard->text(qt_mode(mode)).isEmpty();
}

bool QtPlatformServices::owns_clipboard(ClipboardMode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    return mode == ClipboardMode::Primary ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

bool QtPlatformServices::open_url(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool load_qt_translations(std::string_view language_id) {
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    const QString name =
        QStringLiteral("qtbase_") + QString::fromUtf8(language_id.data(), language_id.size());
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

}  // namespace kalvor
