#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace kalvor {

enum class BoxKind { Information, Warning, Error };

// The platform's own services: message boxes, the file-open dialog and the clipboard. The
// window reaches them only through this interface, so that a test can answer them; the real
// ones are Qt's.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    // A modal box with one button; returns when the user has closed it. Events keep flowing
    // meanwhile (timers, the automatic lock).
    virtual void message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& message) = 0;
    // A path, or an empty string when the user cancelled.
    virtual QString open_file(QWidget* parent, const QString& title, const QStringList& filters) = 0;
    // A path to write to (the dialog has asked before replacing a file), or an empty string when
    // the user cancelled.
    virtual QString save_file(QWidget* parent, const QString& title, const QStringList& filters,
                              const QString& suggested_name) = 0;
    // Puts text on the clipboard; a password is marked as a secret for clipboard managers.
    // Returns false when the clipboard could not be set.
    virtual bool set_clipboard_text(const QString& text, bool secret) = 0;
    // The clipboard's text, or nullopt when it cannot be read.
    virtual std::optional<QString> clipboard_text() = 0;
    // Sets the clipboard to the empty text; false when it could not be set.
    virtual bool clear_clipboard() = 0;
};

// Qt's message boxes, file dialog and clipboard.
class QtPlatformServices : public PlatformServices {
public:
    void message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& message) override;
    QString open_file(QWidget* parent, const QString& title, const QStringList& filters) override;
    QString save_file(QWidget* parent, const QString& title, const QStringList& filters,
                      const QString& suggested_name) override;
    bool set_clipboard_text(const QString& text, bool secret) override;
    std::optional<QString> clipboard_text() override;
    bool clear_clipboard() override;
};

}  // namespace kalvor
