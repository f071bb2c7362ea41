// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

namespace kalvor {

// A field that holds a secret (a record's password, a master password). Its text, shown or masked,
// never goes to the X11 primary selection: a selection made with the mouse or Shift and the arrows
// stays in the field, since nothing would ever clear it from there. A copy the user asks for (Ctrl+C,
// Ctrl+X, the context menu) does not reach the clipboard either: it is handed to copy_requested, whose
// receiver puts it there as a secret and clears it after a while; a field that nobody receives it
// from copies nothing. Copying needs a shown text, as in Qt's own password fields, and dragging the
// text out is off.
class SecretField : public QLineEdit {
    Q_OBJECT
public:
    explicit SecretField(QWidget* parent = nullptr);

signals:
    // The selected part of the shown text, to be copied by the one copy path.
    void copy_requested(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // True when the field shows its text and has a part of it selected: what a copy would take.
    bool has_copyable_selection() const;
    void request_copy();
    void request_cut();
};

}  // namespace kalvor
