// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QKeyEvent>

namespace kalvor {

// A dialog without keyboard shortcuts of its own: Escape does not close it (QDialog's does) and Enter
// presses no default button. The close control still closes it, as cancel does.
class PlainDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

}  // namespace kalvor
