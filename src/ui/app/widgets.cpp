// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/widgets.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/app/bound_text.hpp"
#include "ui/app/secret_field.hpp"
#include "ui/app/styles.hpp"

namespace kalvor {

// A null parent is allowed: the frame then belongs to whichever layout or widget takes it in
// later.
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
    // WrappedLabel measures its height at no more than its maximum width. With a maximum of 300 in
    // a cell 500 wide, it asks QLabel for the lines needed at 300, so the last ones are not cut
    // off.
    auto* label = new WrappedLabel(text, parent);
    set_style_name(label, style);
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* style) {
    auto* button = new Button(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    set_style_name(button, style);
    return button;
}

QFrame* make_rule(QWidget* parent, const QString& color) {
    auto* rule = new QFrame(parent);
    // Only the background is passed, so the foreground stays with the styles.
    set_direct_colors(rule, color.toStdString());
    return rule;
}

// Qt keeps override cursors on a stack, so BusyCursor scopes may nest: each destructor takes back
// the one cursor its constructor pushed.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

// The minimum is worked out once from the current size hint: a hint of 24 with 3 pixels gives 30.
// Set the widget's style and font before calling this, since a later change of font does not
// update it.
void add_internal_padding(QWidget* widget, int pixels) {
    widget->ensurePolished();
    widget->setMinimumHeight(widget->sizeHint().height() + 2 * pixels);
}

// The holder has no parent yet, and adding the widget to its layout makes the widget the holder's
// child. With the default empty alignment the widget fills the holder; with Qt::AlignLeft it keeps
// its own preferred width.
QWidget* with_space(QWidget* widget, int left, int top, int right, int bottom, Qt::Alignment align) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(widget, 0, align);
    return holder;
}

QGridLayout* make_dialog_grid(QWidget* dialog, const char* style) {
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    // Without a style the content is exactly a QFrame with no style name, which is what the
    // sheet's TFrame rule selects.
    auto* content = style ? make_frame(dialog, style) : new QFrame(dialog);
    outer->addWidget(content);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    return grid;
}

// The row is returned without a parent, and both buttons become its children here. The caller has
// to put the row into a layout, as ask_password does with its grid.
QFrame* make_button_row(QPushButton* left, QPushButton* right, int space_above, int chars, int padding) {
    auto* row = new QFrame;
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, space_above, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (QPushButton* b : {left, right}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press whichever has the focus. This does not undo an explicit setDefault, so
        // ask_password can mark its answer button before it builds the row.
        b->setAutoDefault(false);
        b->setMinimumWidth(char_width(b, chars));
        add_internal_padding(b, padding);
    }
    grid->addWidget(left, 0, 0, Qt::AlignLeft);
    grid->addWidget(right, 0, 1, Qt::AlignRight);
    return row;
}

// Call this last, once the dialog has its layout and all its content: the size is fixed, so rows
// added afterwards get no extra room.
void fit_dialog_size(QWidget* dialog, int width, int height) {
    // Fonts and paddings come from the style sheets: polish first, then measure.
    dialog->ensurePolished();
    QLayout* layout = dialog->layout();
    // The width is settled first because the height of wrapped text depends on it. For width 420,
    // a content minimum of 380 and height 0, w is 420 and the height is what the content needs at
    // 420; a minimum of 450 would widen the dialog to 450.
    const int w = std::max(width, layout->totalMinimumSize().width());
    const int needed =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    dialog->setFixedSize(w, std::max(height, needed));
}

// The result follows the font the widget has at the time of the call, so a font that comes from
// the style sheet counts only after polishing.
int char_width(const QWidget* widget, int chars) {
    return QFontMetrics(widget->font()).averageCharWidth() * chars;
}

void set_button_min_chars(QPushButton* button, int chars) {
    button->ensurePolished();
    // With an average character of 7 pixels, 12 characters give 84 + 16 = 100; a caption whose
    // size hint is 130 wide raises the minimum to 130.
    button->setMinimumWidth(std::max(char_width(button, chars) + 16, button->sizeHint().width()));
}

namespace {

// Role and current view are kept as dynamic properties on the button, so the accessibility code
// can read them from any QAbstractButton pointer.
constexpr const char* BUTTON_ROLE_PROPERTY = "kalvor_button_role";
constexpr const char* CURRENT_VIEW_PROPERTY = "kalvor_current_view";

// The role is fixed when the interface is made, while name and state are read from the button at
// each query, so a changed caption or check mark needs no update here.
class ButtonAccessible : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* button, ButtonRole role)
        : QAccessibleWidget(button,
                            role == ButtonRole::Radio ? QAccessible::RadioButton : QAccessible::Button),
          role_(role) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const QString own = widget()->accessibleName();
        // A name set explicitly wins. Otherwise the caption serves without its mnemonic marks, so
        // "&Save" is read as "Save"; text() returns a copy, and the button keeps its caption.
        return own.isEmpty() ? button()->text().remove(QLatin1Char('&')) : own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // A ViewItem is not made checkable by expose_button_as, so its checked state comes from
        // the property that set_current_view_item writes; a property never set reads as false.
        s.checked = role_ == ButtonRole::ViewItem ? button()->property(CURRENT_VIEW_PROPERTY).toBool()
                                                  : button()->isChecked();
        // A Toggle stays pressed for as long as it is checked, while the other roles are pressed
        // only while held down.
        s.pressed = role_ == ButtonRole::Toggle ? button()->isChecked() : button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names{role_ == ButtonRole::Toggle ? toggleAction() : pressAction()};
        names << QAccessibleWidget::actionNames();
        return names;
    }
    void doAction(const QString& name) override {
        // Both action names are accepted whatever the role. click() goes through the button's
        // normal path, so its signals fire as for a mouse click and a disabled button does
        // nothing.
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    ButtonRole role_;
};

constexpr const char* NAMED_CHOICE_PROPERTY = "kalvor_named_choice";

// Name and current value are kept apart here: the name is the accessible name given to
// name_drop_down, the value is the text now chosen.
class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QComboBox* choice) : QAccessibleWidget(choice, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->accessibleName();
        if (t == QAccessible::Value) return choice()->currentText();
        return QAccessibleWidget::text(t);
    }
    // The list that drops down, as Qt's own drop-down has it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(choice()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compares the objects behind the interfaces, not the interface pointers, so this is the
        // inverse of child(): the view is 0 and anything else, null included, is -1.
        return child && child->object() == choice()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction())
            choice()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QComboBox* choice() const { return static_cast<QComboBox*>(widget()); }
};

// Returning null passes the question on to the next factory, so widgets without one of our marks
// keep Qt's own interface.
QAccessibleInterface* own_accessible(const QString& class_name, QObject* object) {
    // Asked for each class from the object's own up; Qt's interfaces answer for Qt's classes.
    if (class_name != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        const QVariant role = button->property(BUTTON_ROLE_PROPERTY);
        // The test is whether the property exists, not whether it is non-zero: Radio is stored as
        // 0 and would otherwise look like an unmarked button.
        return role.isValid() ? new ButtonAccessible(button, static_cast<ButtonRole>(role.toInt())) : nullptr;
    }
    if (auto* choice = qobject_cast<QComboBox*>(object))
        return choice->property(NAMED_CHOICE_PROPERTY).toBool() ? new ChoiceAccessible(choice) : nullptr;
    return nullptr;
}

// Our interfaces are made by a factory of our own, asked before Qt's. A widget may have been
// announced (and its Qt interface made) before it was marked for ours: that one goes.
void use_own_accessible(QWidget* widget) {
    // The static initialiser installs the factory once, when the first widget is marked; later
    // calls skip it.
    static const bool installed = [] {
        QAccessible::installFactory(own_accessible);
        return true;
    }();
    (void)installed;
    // The caller must have set its marking property already, because this query may itself create
    // the interface through own_accessible. An interface of ours is kept; another kind is deleted,
    // so that the next query builds ours.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
        if (!dynamic_cast<ButtonAccessible*>(made) && !dynamic_cast<ChoiceAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace

void name_drop_down(Choice* choice, const QString& name) {
    choice->setProperty(NAMED_CHOICE_PROPERTY, true);
    choice->setAccessibleName(name);
    // currentTextChanged fires only on a change, so the text already chosen is copied here once
    // and the connection below keeps the description in step.
    choice->setAccessibleDescription(choice->currentText());
    QObject::connect(choice, &QComboBox::currentTextChanged, choice, &QWidget::setAccessibleDescription);
    use_own_accessible(choice);
}

// Give a button its role once: an interface of ours that already exists is kept, together with the
// role it was built with.
void expose_button_as(QPushButton* button, ButtonRole role) {
    button->setProperty(BUTTON_ROLE_PROPERTY, static_cast<int>(role));
    use_own_accessible(button);
    // ViewItem is left uncheckable, so a click does not flip a check state of its own; the current
    // view is set from outside.
    if (role == ButtonRole::Radio || role == ButtonRole::Toggle) button->setCheckable(true);
    if (role == ButtonRole::Radio) button->setAutoExclusive(true);
}

void set_current_view_item(QPushButton* button, bool current) {
    // An unset property counts as false, so a first call with false sends no event, and repeated
    // calls do not make a screen reader announce the item again.
    if (button->property(CURRENT_VIEW_PROPERTY).toBool() == current) return;
    button->setProperty(CURRENT_VIEW_PROPERTY, current);
    QAccessible::State changed;
    // In this event the bits say which states changed, not their new values. The listener reads
    // the new value from state(), so the property has to be written before the event is sent.
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

// Call it again whenever the checked button changes or buttons are shown or hidden. With A, B and
// C where B is checked, B gets StrongFocus and the other two ClickFocus, so they can still be
// clicked into.
void set_radio_tab_stop(QWidget* group) {
    QList<QPushButton*> buttons;
    for (auto* b : group->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        if (b->autoExclusive() && !b->isHidden()) buttons << b;
    QPushButton* stop = buttons.isEmpty() ? nullptr : buttons.front();
    for (QPushButton* b : buttons)
        if (b->isChecked()) stop = b;
    for (QPushButton* b : buttons) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// As a child of the view the keeper is destroyed with it, so view_ stays valid for the keeper's
// working life. The event filter sees focus events before the view handles them.
FocusedRowKeeper::FocusedRowKeeper(QAbstractItemView* view) : QObject(view), view_(view) {
    view->installEventFilter(this);
}

// The row is remembered even when there is no selection model yet. NoUpdate moves only the current
// index throughout this class, so the user's selection is left as it is.
void FocusedRowKeeper::set_row(int row) {
    row_ = row;
    QItemSelectionModel* selection = view_->selectionModel();
    if (!selection) return;
    // A negative row or a missing model gives an invalid index, which clears the current row while
    // the view has the focus.
    const QModelIndex index = row >= 0 && view_->model() ? view_->model()->index(row, 0) : QModelIndex();
    if (!view_->hasFocus()) {
        if (selection->currentIndex().isValid())
            selection->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    } else if (selection->currentIndex() != index) {
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

// While the view has the focus the arrow keys move the current index without touching row_. After
// set_row(2) and three steps down this returns 5, although row_ stays 2 until the focus leaves.
int FocusedRowKeeper::row() const {
    const QModelIndex current =
        view_->selectionModel() ? view_->selectionModel()->currentIndex() : QModelIndex();
    return view_->hasFocus() && current.isValid() ? current.row() : row_;
}

bool FocusedRowKeeper::eventFilter(QObject* watched, QEvent* event) {
    QItemSelectionModel* selection = view_->selectionModel();
    if (watched != view_ || !selection || !view_->model()) return false;
    if (event->type() == QEvent::FocusIn) {
        // A press makes the row it lands on current itself; restoring another first would scroll
        // the view away from under the pointer.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) return false;
        // Before the view's own handler, which would otherwise make the first row current.
        const int rows = view_->model()->rowCount();
        // The model may have shrunk since the row was remembered: with 5 rows, a remembered 3 is
        // restored, 7 or -1 falls back to 0, and an empty model gives -1 and sets nothing.
        const int row = row_ >= 0 && row_ < rows ? row_ : (rows > 0 ? 0 : -1);
        if (row >= 0)
            selection->setCurrentIndex(view_->model()->index(row, 0), QItemSelectionModel::NoUpdate);
        // The view announces the row as it becomes current, and then the view itself takes the
        // focus: the row is said once more after that, so that it is what a screen reader reads last.
        QTimer::singleShot(0, view_, [view = view_] {
            const QModelIndex current = view->currentIndex();
            if (!view->hasFocus() || !current.isValid()) return;
            QAccessibleEvent focus(view, QAccessible::Focus);
            focus.setChild(current.row());
            QAccessible::updateAccessibility(&focus);
        });
    } else if (event->type() == QEvent::FocusOut) {
        // Save before clearing: the current index is the only record of where the arrow keys went.
        // If nothing is current, the older row_ is kept.
        if (selection->currentIndex().isValid()) row_ = selection->currentIndex().row();
        selection->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
    // False lets the view handle the event as well.
    return false;
}

QFrame* make_pane(QWidget* parent, const char* style, int preferred_width) {
    auto* pane = new PaneFrame(parent, preferred_width);
    set_style_name(pane, style);
    // Horizontally Preferred lets the layout shrink the pane below its preferred width down to its
    // minimum; vertically it takes the height on offer.
    pane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return pane;
}

QSize VerticalScrollArea::minimumSizeHint() const {
    const QSize own = QScrollArea::minimumSizeHint();
    if (!widget()) return own;
    // Room for the scroll bar is added whether or not it is showing, so its appearance does not
    // cover content that cannot scroll sideways. Content of 300 with a bar of 14 asks for 314.
    const int bar = verticalScrollBar()->sizeHint().width();
    return {std::max(own.width(), widget()->minimumSizeHint().width() + bar), own.height()};
}

QWidget* scroll_when_too_small(QWidget* content) {
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("screen_scroll"));
    area->setFrameShape(QFrame::NoFrame);
    // Lets the content grow with the area when there is room; scrolling starts only below the
    // content's minimum size.
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(content);
    // The window's own minimum is no smaller than the screen allows; the content may need more.
    area->setMinimumSize(1, 1);
    return area;
}

QSize RelativePlacer::minimumSizeHint() const {
    if (!child_) return {};
    QLayout* layout = child_->layout();
    // A layout with wrapped text has a minimum height that depends on the width, so it is asked at
    // the child's fixed width; other children answer with their own minimum hint.
    const int least = layout && layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width_)
                                                            : child_->minimumSizeHint().height();
    return {width_, least};
}

void RelativePlacer::set_child(QWidget* child, int width) {
    child_ = child;
    width_ = width;
    child_->setParent(this);
    child_->setFixedWidth(width);
    // The minimum size hint depends on the child and its width, so the surrounding layout has to
    // ask for it again.
    updateGeometry();
    place();
}

void RelativePlacer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool RelativePlacer::event(QEvent* event) {
    // The child's content may grow after it was placed (fonts, a confirmation row): place again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

// In a widget of 1000 x 800 at (0.5, 0.52), a child 400 wide that wants 300 gets left 500 - 200 =
// 300 and top 416 - 150 = 266. If the widget is only 250 high and the child's minimum is 200, the
// child gets 250 and its top is pulled from 5 to 0.
void RelativePlacer::place() {
    if (!child_) return;
    QLayout* layout = child_->layout();
    const bool hfw = layout && layout->hasHeightForWidth();
    const int wanted = hfw ? layout->totalHeightForWidth(width_) : child_->sizeHint().height();
    // Where the child's whole height does not fit, its layout gives up space (the gaps between its
    // rows) down to its minimum, and the child stays inside this widget rather than centred past
    // its edges.
    const int least = hfw ? layout->totalMinimumHeightForWidth(width_) : child_->minimumSizeHint().height();
    const int height = std::max(least, std::min(wanted, this->height()));
    const int top = static_cast<int>(this->height() * rely_ - height / 2.0);
    child_->resize(width_, height);
    // When even the minimum height does not fit, the upper limit turns negative and the outer max
    // keeps the top at 0, so the child runs over at the bottom and its first rows stay in view.
    child_->move(static_cast<int>(width() * relx_ - width_ / 2.0),
                 std::max(0, std::min(top, this->height() - height)));
}

std::optional<QString> ask_password(QWidget* parent, const PasswordQuestion& question) {
    // A child of the window marked as its own: a lock closes it, and then nothing is given.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setProperty("kalvor_dialog", true);
    dialog->setObjectName(question.dialog_name);
    dialog->setWindowTitle(question.title);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* grid = make_dialog_grid(dialog);
    auto* hint = new QLabel(question.hint);
    hint->setWordWrap(true);
    grid->addWidget(with_space(hint, 0, 0, 0, 12), 0, 0);
    auto* label = new QLabel(question.label);
    grid->addWidget(with_space(label, 0, 0, 0, 4, Qt::AlignLeft), 1, 0);
    auto* field = new SecretField;
    field->setObjectName(question.field_name);
    set_mask_character(field, U'•');
    set_own_font(field, style_font("Segoe UI", 10, false));
    // The font is set before this, because the padding is added to the height measured with it.
    add_internal_padding(field, 3);
    // The label lies in another holder than the field: the buddy alone does not name it.
    label->setBuddy(field);
    field->setAccessibleName(label->text());
    field->setAccessibleDescription(question.hint);
    grid->addWidget(field, 2, 0);
    auto* cancel = make_button(nullptr, question.cancel, "Secondary.TButton");
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* answer = make_button(nullptr, question.answer, question.answer_style);
    answer->setObjectName(question.answer_name);
    answer->setDefault(true);  // Enter in the field answers
    grid->addWidget(make_button_row(cancel, answer, 18, 12, 3), 3, 0);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(answer, &QPushButton::clicked, dialog, &QDialog::accept);
    // Needs the finished grid: with height 0 the dialog becomes as tall as the wrapped hint and
    // the rows require.
    fit_dialog_size(dialog, question.width, 0);
    field->setFocus();
    // exec() runs its own event loop, in which the dialog can be destroyed. The QPointer is then
    // null, the field is gone with the dialog, and the function returns nullopt.
    const bool given = dialog->exec() == QDialog::Accepted;
    std::optional<QString> password;
    if (dialog) {
        QString typed = field->text();
        // Built from pointer and length, the result gets a buffer of its own. Assigning typed
        // would make both share one buffer, the one overwrite_text is about to work on.
        if (given && !typed.isEmpty()) password = QString(typed.constData(), typed.size());
        // Runs after a cancel too, so text typed and then abandoned is overwritten as well.
        overwrite_text(typed);
        dialog->deleteLater();
    }
    return password;
}

}  // namespace kalvor
