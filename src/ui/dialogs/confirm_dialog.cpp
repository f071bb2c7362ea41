// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"

namespace kalvor {
namespace {

// Enter answers what the focus says: no on the no button, yes anywhere else in the dialog (its
// buttons take no Enter of their own). Escape and the close control answer no, as in every QDialog.
// The focus starts on no: a yes deletes, drops edits or replaces the records, and a key pressed
// without reading the question must not do that.
class AnswerDialog : public QDialog {
public:
    using QDialog::QDialog;
    QPushButton* no_button = nullptr;
    QPushButton* yes_button = nullptr;

protected:
    // The focus starts on no each time the dialog shows, whatever had it before.
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        if (no_button) no_button->setFocus(Qt::OtherFocusReason);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (no_button && focusWidget() == no_button)
                reject();
            else
                accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

}  // namespace

bool PasswordManagerApp::_confirm_dialog(const QString& message, const QString& title) {
    // A child of the main window: clearing the window (a lock) closes it, and the answer is no.
    auto* answer_dialog = new AnswerDialog(this);
    QPointer<QDialog> dialog = answer_dialog;
    dialog->setProperty("kalvor_dialog", true);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setWindowModality(Qt::ApplicationModal);

    auto* grid = make_dialog_grid(dialog, "DetailPane.TFrame");
    QWidget* content = grid->parentWidget();
    auto* heading = make_label(content, title, "DetailTitle.TLabel");
    set_own_font(heading, style_font("Segoe UI", 15, true));
    grid->addWidget(heading, 0, 0, Qt::AlignLeft);
    grid->setRowMinimumHeight(0, heading->sizeHint().height() + 12);
    grid->setAlignment(heading, Qt::AlignLeft | Qt::AlignTop);
    auto* text = make_wrapped_label(content, message, "DetailMuted.TLabel");
    text->setMaximumWidth(370);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(text, 1, 0);

    auto* buttons = make_frame(content, "DetailPane.TFrame");
    auto* row = new QGridLayout(buttons);
    row->setContentsMargins(0, 24, 0, 0);
    row->setSpacing(0);
    row->setColumnStretch(0, 1);
    row->setColumnMinimumWidth(1, 110);
    row->setColumnMinimumWidth(2, 120);
    auto* no = make_button(nullptr, _t("no"), "Ghost.TButton");
    no->setObjectName(QStringLiteral("no"));
    auto* yes = make_button(buttons, _t("yes"), "PrimaryWide.TButton");
    yes->setObjectName(QStringLiteral("yes"));
    for (QPushButton* b : {no, yes}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(char_width(b, 10));
        add_internal_padding(b, 3);
    }
    row->addWidget(with_space(no, 0, 0, 12, 0), 0, 1, Qt::AlignRight);
    row->addWidget(yes, 0, 2, Qt::AlignRight);
    grid->addWidget(buttons, 2, 0);
    grid->setRowStretch(3, 1);

    answer_dialog->no_button = no;
    answer_dialog->yes_button = yes;
    // Tab in reading order; the focus starts on no, and Enter answers yes only once Tab is on yes.
    QWidget::setTabOrder(no, yes);
    // 430 x 210, or as much more as the message and the buttons need.
    fit_dialog_size(dialog, 430, 210);

    connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);

    // The focus goes back where it was, also where no window manager gives it back.
    const QPointer<QWidget> had_focus = QApplication::focusWidget();
    const bool answer = dialog->exec() == QDialog::Accepted;
    if (dialog) dialog->deleteLater();
    if (had_focus) {
        had_focus->window()->activateWindow();
        had_focus->setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

}  // namespace kalvor
