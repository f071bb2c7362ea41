// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/secret_field.hpp"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace kalvor {

namespace {

// Qt's field puts its selection on the primary selection when a selecting key or a mouse button is
// released, but only from a field that shows its text. While `handle` runs, a shown field is masked,
// with no paint in between: the key or click does all it does but that.
template <typename Handle>
void without_primary_selection(QLineEdit& field, Handle handle) {
    if (field.echoMode() != QLineEdit::Normal) {
        handle();
        return;
    }
    field.setEchoMode(QLineEdit::Password);
    handle();
    field.setEchoMode(QLineEdit::Normal);
}

}  // namespace

SecretField::SecretField(QWidget* parent) : QLineEdit(parent) { setDragEnabled(false); }

bool SecretField::has_copyable_selection() const {
    return echoMode() == QLineEdit::Normal && hasSelectedText();
}

void SecretField::request_copy() {
    if (has_copyable_selection()) emit copy_requested(selectedText());
}

void SecretField::request_cut() {
    if (!has_copyable_selection() || isReadOnly()) return;
    request_copy();
    del();
}

void SecretField::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        request_copy();
    } else if (event->matches(QKeySequence::Cut)) {
        request_cut();
    } else if (event->matches(QKeySequence::DeleteEndOfLine) ||
               event->matches(QKeySequence::DeleteCompleteLine)) {
        // Qt copies what these delete (Ctrl+K, Ctrl+U); here they only delete.
        if (!isReadOnly()) {
            if (event->matches(QKeySequence::DeleteCompleteLine))
                selectAll();
            else
                setSelection(cursorPosition(), static_cast<int>(text().size()) - cursorPosition());
            if (hasSelectedText()) del();
        }
    } else {
        without_primary_selection(*this, [&] { QLineEdit::keyPressEvent(event); });
        return;
    }
    event->accept();
}

void SecretField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        without_primary_selection(*this, [&] { QLineEdit::mouseReleaseEvent(event); });
    else
        QLineEdit::mouseReleaseEvent(event);
}

void SecretField::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
    // Qt's Copy and Cut would put the text on the clipboard unmarked and for good.
    const QString copy_keys = QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText);
    const QString cut_keys = QKeySequence(QKeySequence::Cut).toString(QKeySequence::NativeText);
    for (QAction* action : menu->actions()) {
        const bool is_copy = action->objectName() == QLatin1String("edit-copy") ||
                             (!copy_keys.isEmpty() && action->text().endsWith(QLatin1Char('\t') + copy_keys));
        const bool is_cut = action->objectName() == QLatin1String("edit-cut") ||
                            (!cut_keys.isEmpty() && action->text().endsWith(QLatin1Char('\t') + cut_keys));
        if (!is_copy && !is_cut) continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        if (is_copy)
            connect(action, &QAction::triggered, this, &SecretField::request_copy);
        else
            connect(action, &QAction::triggered, this, &SecretField::request_cut);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace kalvor
