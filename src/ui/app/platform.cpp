// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/platform.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QTranslator>
#include <QTreeView>
#include <memory>

#include "ui/app/wl_clipboard.hpp"

namespace kalvor {

void QtPlatformServices::message_box(QWidget* parent, BoxKind kind, const QString& title,
                                     const QString& message) {
    const auto icon = kind == BoxKind::Information ? QMessageBox::Information
                      : kind == BoxKind::Warning   ? QMessageBox::Warning
                                                   : QMessageBox::Critical;
    QMessageBox box(icon, title, message, QMessageBox::Ok, parent);
    box.exec();
}

namespace {

// Qt's file list writes sizes and dates in the system's locale; these follow the window's
// language (the default locale, set with it).
class LocalizedFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == 3) return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        return info.isDir() ? QString() : QLocale().formattedDataSize(info.size());
    }
};

// The file dialog in the window's language, opened large enough for its columns.
QString run_file_dialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                        const QStringList& filters, const QString& directory, const QString& file_name) {
    QFileDialog dialog(parent, title, directory);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setLocale(QLocale());
    dialog.setProxyModel(new LocalizedFileColumns(&dialog));
    if (!file_name.isEmpty()) dialog.selectFile(file_name);
    QSize size = dialog.sizeHint().expandedTo(QSize(960, 600));
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    dialog.resize(size);
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Each column as wide as its header and its widest entry once the folder is read.
        list->header()->setSectionResizeMode(QHeaderView::Interactive);
        list->header()->setMinimumSectionSize(
            list->fontMetrics().horizontalAdvance(QStringLiteral("0000 MB")));
        const auto fit = [list] {
            for (int column = 1; column < list->header()->count(); ++column)
                list->resizeColumnToContents(column);
        };
        if (auto* files = qobject_cast<QFileSystemModel*>(
                static_cast<QAbstractProxyModel*>(dialog.proxyModel())->sourceModel()))
            QObject::connect(files, &QFileSystemModel::directoryLoaded, list, fit);
        fit();
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

}  // namespace

QString QtPlatformServices::open_file(QWidget* parent, const QString& title, const QStringList& filters,
                                      const QString& directory) {
    return run_file_dialog(parent, QFileDialog::AcceptOpen, title, filters, directory, {});
}

QString QtPlatformServices::choose_directory(QWidget* parent, const QString& title,
                                             const QString& directory) {
    return QFileDialog::getExistingDirectory(parent, title, directory, QFileDialog::ShowDirsOnly);
}

QString QtPlatformServices::save_file(QWidget* parent, const QString& title, const QStringList& filters,
                                      const QString& suggested_name) {
    return run_file_dialog(parent, QFileDialog::AcceptSave, title, filters, QDir::homePath(), suggested_name);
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
    // Another program's text comes through wl-paste even while we have the focus: Qt's own reading
    // of it under Wayland gives up after a moment on a busy machine, and the text would pass for none.
    if (wl_clipboard::is_wayland_session() && !owns_clipboard(mode)) {
        if (auto text = wl_clipboard::read(mode == ClipboardMode::Primary)) return text;
        if (needs_wl_clipboard()) return std::nullopt;
    }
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
