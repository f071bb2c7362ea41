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

std::optional<QString> QtPlatformServices::clipboard_text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    return clipboard->text();
}

bool QtPlatformServices::clear_clipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    // The empty text, not QClipboard::clear(): giving the clipboard up would let some clipboard
    // managers bring back their previous entry, the password among them.
    clipboard->setText(QString());
    return clipboard->text().isEmpty();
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
