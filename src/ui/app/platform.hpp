// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <string_view>

class QWidget;

namespace kalvor {

enum class BoxKind { Information, Warning, Error };
// The clipboard proper, or the primary selection (X11's, and Wayland's where the compositor has one):
// what a selection with the mouse puts there and a middle click pastes.
enum class ClipboardMode { Clipboard, Primary };

// The platform's own services: message boxes, the file-open dialog, the clipboard and the
// desktop's browser. The
// window reaches them only through this interface, so that a test can answer them; the real
// ones are Qt's.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    // A modal box with one button; returns when the user has closed it. Events keep flowing
    // meanwhile (timers, the automatic lock).
    virtual void message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& message) = 0;
    // A path, or an empty string when the user cancelled. The dialog starts in `directory`.
    virtual QString open_file(QWidget* parent, const QString& title, const QStringList& filters,
                              const QString& directory) = 0;
    // A path to write to (the dialog has asked before replacing a file), or an empty string when
    // the user cancelled.
    virtual QString save_file(QWidget* parent, const QString& title, const QStringList& filters,
                              const QString& suggested_name) = 0;
    // A folder, or an empty string when the user cancelled. The dialog starts in `directory`.
    virtual QString choose_directory(QWidget* parent, const QString& title, const QString& directory) = 0;
    // Puts text on the clipboard; a password is marked as a secret for clipboard managers.
    // Returns false when the clipboard could not be set.
    virtual bool set_clipboard_text(const QString& text, bool secret) = 0;
    // The clipboard's (or the primary selection's) text, or nullopt when it cannot be read or there
    // is no such selection here.
    virtual std::optional<QString> clipboard_text(ClipboardMode mode = ClipboardMode::Clipboard) = 0;
    // Empties the clipboard (or the primary selection); false when it could not be done now.
    virtual bool clear_clipboard(ClipboardMode mode = ClipboardMode::Clipboard) = 0;
    // True when what the clipboard (or the primary selection) holds was put there by this program.
    virtual bool owns_clipboard(ClipboardMode mode) = 0;
    // Hands an http or https address to the desktop's browser; false when that failed.
    virtual bool open_url(const QUrl& url) = 0;
};

// Qt's message boxes, file dialog and clipboard.
class QtPlatformServices : public PlatformServices {
public:
    void message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& message) override;
    QString open_file(QWidget* parent, const QString& title, const QStringList& filters,
                      const QString& directory) override;
    QString save_file(QWidget* parent, const QString& title, const QStringList& filters,
                      const QString& suggested_name) override;
    QString choose_directory(QWidget* parent, const QString& title, const QString& directory) override;
    bool set_clipboard_text(const QString& text, bool secret) override;
    // Under Wayland, while no window of the program has the keyboard focus (a compositor such as
    // GNOME's lets only the focused program change the clipboard), reading and emptying go through
    // wl-clipboard's programs; without them, emptying fails until the window is active again.
    std::optional<QString> clipboard_text(ClipboardMode mode = ClipboardMode::Clipboard) override;
    bool clear_clipboard(ClipboardMode mode = ClipboardMode::Clipboard) override;
    bool owns_clipboard(ClipboardMode mode) override;
    bool open_url(const QUrl& url) override;
};

// Qt's own texts (the file dialog, standard buttons, text field menus) in the given language, from
// the qtbase catalogues Qt is installed with; replaces the language loaded before. Returns false
// when no catalogue for it is installed, and Qt speaks English.
bool load_qt_translations(std::string_view language_id);

}  // namespace kalvor
