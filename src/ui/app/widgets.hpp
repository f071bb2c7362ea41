// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <optional>

class QAbstractItemView;

namespace kalvor {

// The push button and the drop-down every screen makes. Qt finds a widget's screen-reader interface
// by its class: these classes of our own let ours (expose_button_as, name_drop_down) come first.
class Button : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};
class Choice : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
};

// A frame carrying a named style; inner padding becomes its layout's margins.
QFrame* make_frame(QWidget* parent, const char* style);
QLabel* make_label(QWidget* parent, const QString& text, const char* style);
QPushButton* make_button(QWidget* parent, const QString& text, const char* style);
// A plain frame filled with one colour: the thin rules between panes and cards.
QFrame* make_rule(QWidget* parent, const QString& color);
// Adds `pixels` above and below a widget's content, on top of what its style gives it.
void add_internal_padding(QWidget* widget, int pixels);
// Wraps a widget in a transparent holder that keeps the given space around it.
QWidget* with_space(QWidget* widget, int left, int top, int right, int bottom, Qt::Alignment align = {});
// A dialog's content: a frame of the given style (none: the base frame) filling the dialog, and
// its one-column grid with 24 px of inner padding, returned for the rows.
QGridLayout* make_dialog_grid(QWidget* dialog, const char* style = nullptr);
// A dialog's button row: `left` at its left edge, `right` at its right edge, `space_above` above
// them. Neither button takes Enter as the default button; each is `chars` characters wide at
// least, with `padding` pixels of internal vertical padding.
QFrame* make_button_row(QPushButton* left, QPushButton* right, int space_above, int chars, int padding);
// One password asked in a small modal dialog of `parent`: a hint, the field under its label, cancel
// and the answer button (Enter in the field answers, Escape cancels). The field is a secret field;
// nullopt when cancelled, left empty or closed by a lock. What was typed comes back as a copy of its
// own for the caller to overwrite; the field's own buffer is overwritten here.
struct PasswordQuestion {
    QString dialog_name, field_name, answer_name;  // object names
    QString title, hint, label, cancel, answer;
    const char* answer_style;
    int width;
};
std::optional<QString> ask_password(QWidget* parent, const PasswordQuestion& question);
// A width of `chars` average characters of the widget's font.
int char_width(const QWidget* widget, int chars);
// A button at least `chars` characters (and 16 px) wide, and never narrower than its text, also
// where the window is too narrow for everything: the set minimum would otherwise let it shrink.
void set_button_min_chars(QPushButton* button, int chars);

// What a push button is to a screen reader where Qt would call it a plain or a check button:
// - Radio: one of a group of which one is checked (the category chips); the buttons must be
//   checkable and auto-exclusive, and set_radio_tab_stop keeps the group one Tab stop.
// - Toggle: pressed while checked (the button that shows the password); its name follows its text.
// - ViewItem: a navigation item, checked while its view is the current one (set_current_view_item).
enum class ButtonRole { Radio, Toggle, ViewItem };
// `button` is one that make_button made.
void expose_button_as(QPushButton* button, ButtonRole role);
// A read-only drop-down named `name` (its label's text) for a screen reader, which Qt on Linux
// would name by its current value; the value stays its value and is its description too.
void name_drop_down(Choice* choice, const QString& name);
void set_current_view_item(QPushButton* button, bool current);
// Of the auto-exclusive buttons directly in `group`, only the checked one (the first when none is)
// is reached by Tab; the arrow keys move between them and check the one they reach.
void set_radio_tab_stop(QWidget* group);

// Keeps an item view's current row, which a screen reader takes for its focused item, only while
// the view has the keyboard focus. In between it remembers the row, and the keyboard starts there
// when the focus comes back; so nothing announces a row of a list the user is not in.
class FocusedRowKeeper : public QObject {
public:
    explicit FocusedRowKeeper(QAbstractItemView* view);
    // Where the keyboard goes on in the view (-1: nowhere yet); current at once while it has focus.
    void set_row(int row);
    int row() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* view_;
    int row_ = -1;
};

// A label whose text wraps at the label's own width. A layout asks a label for its height at the
// width of the layout's cell; QLabel answers for that width even when the label is narrower (a
// fixed or maximum width), finds too few lines, and the last ones are cut off.
// The wait cursor while work blocks the window (a key derivation, reading a file); it is given back
// when the scope ends, also by an exception, so the box that follows has the normal cursor.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

class WrappedLabel : public QLabel {
public:
    WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }
    int heightForWidth(int width) const override {
        return QLabel::heightForWidth(std::min(width, maximumWidth()));
    }
};
QLabel* make_wrapped_label(QWidget* parent, const QString& text, const char* style);

// Fixes a dialog's size at `width` x `height` where its content fits in that, and otherwise at
// what the content needs, so that every text, field and button shows whole. `height` 0: as tall
// as the content.
void fit_dialog_size(QWidget* dialog, int width, int height);

// A pane of a named style that is `preferred` pixels wide where the window has room and gives width
// away, down to what its content needs, where it has not (a small screen, a large scale or font).
class PaneFrame : public QFrame {
public:
    PaneFrame(QWidget* parent, int preferred) : QFrame(parent), preferred_(preferred) {}
    QSize sizeHint() const override {
        return {std::max(preferred_, minimumSizeHint().width()), QFrame::sizeHint().height()};
    }

private:
    int preferred_;
};
QFrame* make_pane(QWidget* parent, const char* style, int preferred_width);

// A scroll area that scrolls up and down only, and so is at least as wide as its content needs.
class VerticalScrollArea : public QScrollArea {
public:
    explicit VerticalScrollArea(QWidget* parent) : QScrollArea(parent) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QSize minimumSizeHint() const override;
};

// A screen's content in a scroll area that fills the window: where the window is smaller than what
// the content needs, it scrolls rather than cutting anything off.
QWidget* scroll_when_too_small(QWidget* content);

// Hosts one child of fixed width with its centre at a relative position of this widget
// (0.5, 0.52 is half-way across and 52 % of the way down); the child's height follows its content.
class RelativePlacer : public QWidget {
public:
    RelativePlacer(QWidget* parent, double relx, double rely) : QWidget(parent), relx_(relx), rely_(rely) {}
    void set_child(QWidget* child, int width);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    QWidget* child_ = nullptr;
    int width_ = 0;
    double relx_, rely_;
};

}  // namespace kalvor
