// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QVBoxLayout>

#include "app/styles.hpp"

namespace kalvor {

// Builds small styled widgets, button rows and dialog layouts from Qt parts, and works out sizes
// from fonts and layouts. Widgets made with a parent belong to it, while the holder and row
// widgets start without one and belong to the caller until they are placed. RelativePlacer keeps
// one child at a fractional position and places it again when it is set, on a resize and on a
// layout request.
QFrame* make_frame(QWidget* parent, const char* style) {
    auto* frame = new QFrame(parent);
    set_style_name(frame, style);
    return frame;
}

QLabel* make_label(QWidget* parent, const QString& text, const char* style) {
    auto* label = new QLabel(text, parent);
    set_style_name(label, style);
    return label;
}

QLabel* make_wrapped_label(QWidget* parent, const QString& text, const char* style) {
    auto* label = new WrappedLabel(text, parent);
    set_style_name(label, style);
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* style) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    set_style_name(button, style);
    return button;
}

QFrame* make_rule(QWidget* parent, const QString& color) {
    auto* rule = new QFrame(parent);
    set_direct_colors(rule, color.toStdString());
    return rule;
}

// Qt keeps override cursors on a stack, so nested objects each undo their own push, and the
// destructor also runs when an exception leaves the scope.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

void add_internal_padding(QWidget* widget, int pixels) {
    // The size hint depends on the style sheet's font and padding, which apply only after
    // polishing. A hint of 30 with pixels 6 gives a minimum height of 42.
    widget->ensurePolished();
    widget->setMinimumHeight(widget->sizeHint().height() + 2 * pixels);
}

QWidget* with_space(QWidget* widget, int left, int top, int right, int bottom, Qt::Alignment align) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    // Adding the widget makes it a child of the holder, which then deletes it.
    layout->addWidget(widget, 0, align);
    return holder;
}

QGridLayout* make_dialog_grid(QWidget* dialog, const char* style) {
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = style ? make_frame(dialog, style) : new QFrame(dialog);
    outer->addWidget(content);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    return grid;
}

QFrame* make_button_row(QPushButton* left, QPushButton* right, int space_above, int chars, int padding) {
    auto* row = new QFrame;
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, space_above, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (QPushButton* b : {left, right}) {
        // In a QDialog a push button is auto-default unless told otherwise, and Enter could then
        // press it.
        b->setAutoDefault(false);
        b->setMinimumWidth(char_width(b, chars));
        add_internal_padding(b, padding);
    }
    grid->addWidget(left, 0, 0, Qt::AlignLeft);
    grid->addWidget(right, 0, 1, Qt::AlignRight);
    return row;
}

void fit_dialog_size(QWidget* dialog, int width, int height) {
    // Fonts and paddings come from the style sheets: polish first, then measure.
    dialog->ensurePolished();
    QLayout* layout = dialog->layout();
    const int w = std::max(width, layout->totalMinimumSize().width());
    // The height is asked for the final width, since wrapped text needs fewer lines in a wider
    // dialog. With width 400 and a layout minimum of 460, the height is measured at 460.
    const int needed =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    dialog->setFixedSize(w, std::max(height, needed));
}

int char_width(const QWidget* widget, int chars) {
    return QFontMetrics(widget->font()).averageCharWidth() * chars;
}

void RelativePlacer::set_child(QWidget* child, int width) {
    child_ = child;
    width_ = width;
    child_->setParent(this);
    child_->setFixedWidth(width);
    place();
}

void RelativePlacer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool RelativePlacer::event(QEvent* event) {
    // The child's content may grow after it was placed (fonts, a confirmation row): place again.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

void RelativePlacer::place() {
    if (!child_) return;
    QLayout* layout = child_->layout();
    const bool hfw = layout && layout->hasHeightForWidth();
    const int wanted = hfw ? layout->totalHeightForWidth(width_) : child_->sizeHint().height();
    // Where the child's whole height does not fit, its layout gives up space (the gaps between its
    // rows) down to its minimum, and the child stays inside this widget rather than centred past
    // its edges.
    const int least = hfw ? layout->totalMinimumHeightForWidth(width_) : child_->minimumSizeHint().height();
    // The minimum wins over the available height: with 400 available, 500 wanted and at least 450
    // needed, the child gets 450. Its centred top of -25 (rely_ 0.5) is then clamped to 0, so the
    // overflow falls at the bottom and the first rows stay visible.
    const int height = std::max(least, std::min(wanted, this->height()));
    const int top = static_cast<int>(this->height() * rely_ - height / 2.0);
    child_->resize(width_, height);
    child_->move(static_cast<int>(width() * relx_ - width_ / 2.0),
                 std::max(0, std::min(top, this->height() - height)));
}

}  // namespace kalvor
