/*
 * Answers the window's requests for message boxes, file paths, the clipboard and links with Qt's
 * own classes, and loads Qt's own translations. Opening and saving share one dialog routine, which
 * adds a proxy model that rewrites the size and date columns in the default locale. That locale
 * has to be set before a dialog is opened, since the dialog reads it then. The dialog and message
 * box calls block in a nested event loop until the user answers. The installed translator is the
 * one piece of state kept between calls.
 */
#include "app/platform.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QTreeView>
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

namespace {

// Qt's file list writes sizes and dates in the system's locale; these follow the window's
// language (the default locale, set with it).
class LocalizedFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Replaces the display text of columns 1 (size) and 3 (modification date) only. Other roles,
    // other columns and a source that is not a QFileSystemModel get the base class's answer, so
    // sorting and icons are unaffected.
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
    // At least 960 by 600, but never larger than the usable screen: a hint of 700 by 500 becomes
    // 960 by 600, and on an 800 by 560 area it ends as 800 by 560.
    QSize size = dialog.sizeHint().expandedTo(QSize(960, 600));
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    dialog.resize(size);
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Each column as wide as its header and its widest entry once the folder is read.
        list->header()->setSectionResizeMode(QHeaderView::Interactive);
        list->header()->setMinimumSectionSize(list->fontMetrics().horizontalAdvance(QStringLiteral("0000 MB")));
        const auto fit = [list] {
            for (int column = 1; column < list->header()->count(); ++column) list->resizeColumnToContents(column);
        };
        // The cast relies on the proxy set above. Folders load asynchronously, so the widths are
        // fitted again after each load; the list as context object ends the connection with the
        // list.
        if (auto* files = qobject_cast<QFileSystemModel*>(
                static_cast<QAbstractProxyModel*>(dialog.proxyModel())->sourceModel()))
            QObject::connect(files, &QFileSystemModel::directoryLoaded, list, fit);
        fit();
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    // value(0) gives an empty string for an empty selection, the same answer as a cancelled
    // dialog.
    return dialog.selectedFiles().value(0);
}

}  // namespace

QString QtPlatformServices::open_file(QWidget* parent, const QString& title, const QStringList& filters,
                                      const QString& directory) {
    return run_file_dialog(parent, QFileDialog::AcceptOpen, title, filters, directory, {});
}

QString QtPlatformServices::save_file(QWidget* parent, const QString& title, const QStringList& filters,
                                      const QString& suggested_name) {
    return run_file_dialog(parent, QFileDialog::AcceptSave, title, filters, QDir::homePath(), suggested_name);
}

bool QtPlatformServices::set_clipboard_text(const QString& text, bool secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    // The clipboard takes ownership in setMimeData, so this is not deleted here. The hint must be
    // added before that call.
    auto* data = new QMimeData;
    data->setText(text);
    // Clipboard managers (Klipper and others that honour this hint) keep no history of it.
    if (secret) data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
    // Reading the text back is how a refused or failed write is noticed.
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
    // installTranslator does not take ownership, so this pointer keeps the translator alive while
    // Qt uses it. The old one is removed before it is destroyed.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    const QString name =
        QStringLiteral("qtbase_") + QString::fromUtf8(language_id.data(), language_id.size());
    // For "de" the name is "qtbase_de". On failure no translator stays installed, because the
    // previous one is already gone.
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

}  // namespace kalvor
