// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens/detail_panel.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/app/main_window.hpp"
#include "ui/app/secret_field.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/screens/entry_card.hpp"
#include "ui/screens/totp_row.hpp"

namespace kalvor {
namespace {

const char* const FORM_CATEGORIES[] = {CATEGORY_FAVORITE, CATEGORY_WORK, CATEGORY_PERSONAL};

// Vertical space of the panel. Our fonts (Noto Sans, Inconsolata) are taller than the ones these
// sizes were first drawn for; the height the note needs at the normal window size comes out of the
// empty space, never out of the fields or the fonts.
constexpr int PANEL_PADDING_BOTTOM = 24;  // under the footer's buttons
constexpr int HEADER_SPACE_BELOW = 18;    // between the header and the form
constexpr int FORM_GROUP_GAP = 12;        // below a field, above the label of the next group
constexpr int FOOTER_PADDING_TOP = 16;    // between the form and the footer's buttons
constexpr int NOTE_LINES = 3;             // what the note shows at least before the form scrolls

QString q(const std::string& s) { return QString::fromStdString(s); }

// Places a widget in a grid cell with space above and below it.
void place(QGridLayout* grid, QWidget* widget, int row, int above, int below, Qt::Alignment align = {}) {
    grid->addWidget(with_space(widget, 0, above, 0, below, align), row, 0);
}

QLabel* field_label(const QString& text) { return make_label(nullptr, text, "DetailFieldLabel.TLabel"); }

// A field named by its label, for a screen reader as for the eye. The label lies in another
// holder than its field, so the name is given as well as the buddy.
void name_field(QLabel* label, QWidget* field) {
    label->setBuddy(field);
    field->setAccessibleName(label->text());
}

void clear_children(QWidget* widget) {
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    delete widget->layout();
}

}  // namespace

DetailPanel::DetailPanel(QWidget* pane)
    : QObject(pane),
      title_var(std::make_unique<BoundText>()),
      username_var(std::make_unique<BoundText>()),
      password_var(std::make_unique<BoundText>()),
      url_var(std::make_unique<BoundText>()),
      category_var(std::make_unique<BoundText>()),
      password_strength_text(std::make_unique<BoundText>()) {}

DetailPanel::~DetailPanel() = default;

void DetailPanel::retire() {
    if (totp_row) totp_row->stop();
    // The values and their baseline go now, as the next render's take their place; the fields
    // bound to them are on their way out with the old form.
    for (auto* value :
         {&title_var, &username_var, &password_var, &url_var, &category_var, &password_strength_text})
        value->reset();
    baseline.reset();
    setParent(nullptr);
    deleteLater();
}

void DetailPanel::wipe() {
    for (auto* value : {&title_var, &username_var, &password_var, &url_var, &category_var})
        if (*value) (*value)->wipe();
    if (password_entry) password_entry->clear();
    if (note_text) note_text->clear();
}

DetailFormValues DetailPanel::values() const {
    const auto value = [](const std::unique_ptr<BoundText>& v) { return v ? v->get() : QString(); };
    return {value(title_var),
            value(username_var),
            value(password_var),
            value(url_var),
            note_text ? note_text->toPlainText() : QString(),
            value(category_var)};
}

DetailPanel* PasswordManagerApp::detail_panel() const {
    // Only the panel of the screen now shown: one whose screen was cleared is on its way out.
    QWidget* screen = centralWidget();
    return detail_panel_ && screen && detail_panel_->parent() &&
                   screen->isAncestorOf(static_cast<QWidget*>(detail_panel_->parent()))
               ? detail_panel_.data()
               : nullptr;
}

bool PasswordManagerApp::_fill_detail_panel(const PasswordEntry& entry) {
    auto* heading = detail_container()->findChild<QLabel*>(QStringLiteral("detail_heading"));
    auto* icon = detail_container()->findChild<QLabel*>(QStringLiteral("detail_icon"));
    auto* form_scroll = detail_container()->findChild<QScrollArea*>();
    DetailPanel* d = detail_panel();
    if (!heading || !icon || !form_scroll || !d || !d->note_text || !d->password_entry) return false;
    selected_entry_id = entry.id;
    heading->setText(q(entry.title));
    icon->setText(_entry_icon(entry));
    d->title_var->set(q(entry.title));
    d->username_var->set(q(entry.username));
    d->password_visible = false;
    d->password_entry->setEchoMode(QLineEdit::Password);
    _show_password_toggle_state();
    d->password_var->set(q(entry.password));
    d->url_var->set(q(entry.url));
    _set_detail_category(entry.category);
    d->note_text->setPlainText(q(entry.note));
    _show_totp_for(&entry);
    form_scroll->verticalScrollBar()->setValue(0);
    return true;
}

void PasswordManagerApp::_render_detail_panel(const PasswordEntry* entry) {
    if (!detail_container()) return;
    // From one record to another the form stands as it is and takes the other record's values:
    // a selection change then costs no widgets built, styled and laid out anew.
    if (DetailPanel* shown = detail_panel();
        entry && !is_creating_new_entry && shown && shown->shows_record && _fill_detail_panel(*entry)) {
        shown->baseline = _detail_form_values();  // what "unchanged" means from now on
        return;
    }
    clear_children(detail_container());
    if (detail_panel_) detail_panel_->retire();
    detail_panel_ = new DetailPanel(detail_container());
    const bool creating = is_creating_new_entry || !entry;
    const PasswordEntry* record = creating ? nullptr : entry;
    selected_entry_id = creating ? std::nullopt : std::optional<std::string>(entry->id);

    auto* grid = new QGridLayout(detail_container());
    grid->setContentsMargins(40, 28, 40, PANEL_PADDING_BOTTOM);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    grid->addWidget(_build_detail_header(record), 1, 0);
    grid->addWidget(_build_detail_form(record), 2, 0);
    grid->addWidget(_build_detail_footer(creating), 3, 0);

    _apply_note_text_colors();
    _apply_main_tab_order();
    detail_panel_->shows_record = !creating;
    detail_panel_->baseline = _detail_form_values();
}

// The header: the record's initials in their tile, its title and when it was made.
QWidget* PasswordManagerApp::_build_detail_header(const PasswordEntry* record) {
    auto* header = make_frame(detail_container(), "DetailPane.TFrame");
    auto* h = new QGridLayout(header);
    h->setContentsMargins(0, 10, 0, HEADER_SPACE_BELOW);
    h->setSpacing(0);
    h->setColumnStretch(1, 1);
    auto* tile = make_frame(header, "IconTile.TFrame");
    auto* tile_layout = new QVBoxLayout(tile);
    tile_layout->setContentsMargins(18, 14, 18, 14);
    auto* icon = make_label(tile, record ? _entry_icon(*record) : _t("new_entry_icon"), "IconText.TLabel");
    icon->setObjectName(QStringLiteral("detail_icon"));
    tile_layout->addWidget(icon, 0, Qt::AlignCenter);
    h->addWidget(with_space(tile, 0, 0, 22, 0), 0, 0, 2, 1);
    // A long title wraps rather than widening the panel past the window.
    auto* heading =
        make_wrapped_label(header, record ? q(record->title) : _t("new_record"), "DetailTitle.TLabel");
    heading->setObjectName(QStringLiteral("detail_heading"));
    // Across the whole cell (its text to the left): a wrapped label aligned in its cell would take
    // its own preferred, narrower shape and break a title that fits on one line.
    h->addWidget(heading, 0, 1, Qt::AlignBottom);
    h->addWidget(make_label(header, _t(record ? "created_old" : "created_now"), "DetailMuted.TLabel"), 1, 1,
                 Qt::AlignLeft | Qt::AlignTop);
    return header;
}

// The form, in its scroll area: the fields, the category chips, the password with its tools and
// strength meter, the one-time code, the URL and the note.
QWidget* PasswordManagerApp::_build_detail_form(const PasswordEntry* record) {
    DetailPanel& d = *detail_panel_;
    const ColorMap derived = _derived_colors();
    // Form. On a window too short for all of it, it scrolls rather than squeezing its fields.
    auto* form_scroll = new VerticalScrollArea(detail_container());
    form_scroll->setFrameShape(QFrame::NoFrame);
    form_scroll->setWidgetResizable(true);
    form_scroll->setFocusPolicy(Qt::NoFocus);  // its fields are the Tab stops
    set_direct_colors(form_scroll->viewport(), derived.at("app_bg"));
    set_style_name(form_scroll->verticalScrollBar(), "TScrollbar");
    auto* form = make_frame(nullptr, "DetailPane.TFrame");
    auto* f = new QGridLayout(form);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(0);
    f->setColumnStretch(0, 1);
    f->setRowStretch(13, 1);
    form_scroll->setWidget(form);

    d.title_var->set(record ? q(record->title) : QString());
    d.username_var->set(record ? q(record->username) : QString());
    d.password_var->set(record ? q(record->password) : QString());
    d.url_var->set(record ? q(record->url) : QString());
    d.category_var->set(record ? q(record->category) : q(CATEGORY_PERSONAL));
    connect(d.password_var.get(), &BoundText::changed, this, [this] { _update_password_strength(); });

    d.title_entry = _detail_entry(form, 0, _t("name"), *d.title_var);
    _detail_entry(form, 2, _t("user_email"), *d.username_var);
    _detail_category(form, 4);
    auto* password_label = field_label(_t("password"));
    place(f, password_label, 6, FORM_GROUP_GAP, 8, Qt::AlignLeft);

    f->addWidget(_build_password_row(password_label), 7, 0);
    _add_strength_meter(f, derived);
    _update_password_strength();
    _show_totp_for(record);

    _add_open_url_button(_detail_entry(form, 10, QStringLiteral("URL"), *d.url_var));
    auto* note_label = field_label(_t("note"));
    place(f, note_label, 12, FORM_GROUP_GAP, 8, Qt::AlignLeft);
    f->addWidget(_build_note_field(form, note_label, record), 13, 0);
    return form_scroll;
}

// The password field and its buttons: show, copy, generate.
QWidget* PasswordManagerApp::_build_password_row(QLabel* password_label) {
    DetailPanel& d = *detail_panel_;
    auto* password_row = make_frame(nullptr, "DetailPane.TFrame");
    auto* pr = new QGridLayout(password_row);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setHorizontalSpacing(8);
    pr->setColumnStretch(0, 1);
    auto* secret_entry = new SecretField(password_row);
    connect(secret_entry, &SecretField::copy_requested, this, &PasswordManagerApp::_copy_secret_text);
    d.password_entry = secret_entry;
    set_style_name(secret_entry, "Petroleum.TEntry");
    set_mask_character(secret_entry, U'*');
    set_own_font(secret_entry, style_font("Segoe UI", 11, false));
    d.password_var->bind(secret_entry);
    add_internal_padding(secret_entry, 3);
    name_field(password_label, secret_entry);
    pr->addWidget(secret_entry, 0, 0);
    auto* show = make_button(password_row, _t("show"), "Icon.TButton");
    show->setObjectName(QStringLiteral("show_password"));
    // A toggle: pressed while the password shows, and named by its text, which says what it does.
    expose_button_as(show, ButtonRole::Toggle);
    set_button_min_chars(show, 7);
    connect(show, &QPushButton::clicked, this, &PasswordManagerApp::_toggle_password_visibility);
    pr->addWidget(show, 0, 1);
    auto* copy = make_button(password_row, _t("copy_short"), "Icon.TButton");
    set_button_min_chars(copy, 5);
    copy->setAccessibleName(_t("copy_password"));
    connect(copy, &QPushButton::clicked, this, &PasswordManagerApp::_copy_password);
    pr->addWidget(copy, 0, 2);
    auto* generate = make_button(password_row, _t("generate"), "SecondaryWide.TButton");
    connect(generate, &QPushButton::clicked, this, &PasswordManagerApp::_generate_password);
    pr->addWidget(generate, 0, 3);
    return password_row;
}

// The strength meter's bars and words, and under them the one-time code row.
void PasswordManagerApp::_add_strength_meter(QGridLayout* f, const ColorMap& derived) {
    DetailPanel& d = *detail_panel_;
    auto* bars = make_frame(nullptr, "DetailPane.TFrame");
    auto* b = new QHBoxLayout(bars);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(3);
    for (int i = 0; i < 4; ++i) {
        auto* bar = make_rule(bars, q(derived.at("border_soft")));
        bar->setFixedHeight(4);
        b->addWidget(bar, 1);
        d.password_strength_segments.emplace_back(bar);
    }
    place(f, bars, 8, 8, 0);
    auto* strength_label = field_label(d.password_strength_text->get());
    strength_label->setObjectName(QStringLiteral("strength_label"));
    connect(d.password_strength_text.get(), &BoundText::changed, strength_label, &QLabel::setText);
    // The meter says in words what its bars show.
    bars->setObjectName(QStringLiteral("strength_meter"));
    connect(d.password_strength_text.get(), &BoundText::changed, bars, &QWidget::setAccessibleName);
    // The strength label, and under it the one-time code when the note holds an otpauth URI.
    auto* strength_block = make_frame(nullptr, "DetailPane.TFrame");
    auto* sb = new QVBoxLayout(strength_block);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->setSpacing(0);
    sb->addWidget(strength_label, 0, Qt::AlignLeft);
    sb->addWidget(_build_totp_row(FORM_GROUP_GAP));
    place(f, strength_block, 9, 8, FORM_GROUP_GAP);
}

QPlainTextEdit* PasswordManagerApp::_build_note_field(QWidget* form, QLabel* note_label,
                                                      const PasswordEntry* record) {
    auto* note_text = new QPlainTextEdit(form);
    detail_panel_->note_text = note_text;
    name_field(note_label, note_text);
    // Tab goes on to the next field; Ctrl+Tab writes a tab.
    note_text->setTabChangesFocus(true);
    note_text->installEventFilter(new EventHook(note_text, [note_text](QObject*, QEvent* event) {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier) return false;
        note_text->insertPlainText(QStringLiteral("\t"));
        return true;
    }));
    note_text->setFrameShape(QFrame::NoFrame);
    // It takes the form's spare height; below its first lines the form scrolls instead, so that on a
    // short window the note gives way first, not the fields above it. Its own sheet (the colours)
    // carries its font; the height counts the document's margins, the padding and the ring.
    const QFontMetrics note_metrics(style_font("Segoe UI", 11, false));
    note_text->setMinimumHeight(note_metrics.lineSpacing() * NOTE_LINES +
                                2 * static_cast<int>(note_text->document()->documentMargin()) + 2 * (4 + 1));
    note_text->setPlainText(record ? q(record->note) : QString());
    return note_text;
}

// The footer's buttons: delete (for a record), cancel, save.
QWidget* PasswordManagerApp::_build_detail_footer(bool creating) {
    auto* footer = make_frame(detail_container(), "DetailPane.TFrame");
    auto* ft = new QGridLayout(footer);
    ft->setContentsMargins(0, FOOTER_PADDING_TOP, 0, 0);
    ft->setSpacing(0);
    ft->setColumnStretch(0, 1);
    ft->setColumnMinimumWidth(1, 130);
    ft->setColumnMinimumWidth(2, 190);
    if (!creating) {
        auto* del = make_button(footer, _t("delete"), "DangerOutline.TButton");
        add_internal_padding(del, 4);
        connect(del, &QPushButton::clicked, this, &PasswordManagerApp::_delete_selected_entry);
        ft->addWidget(del, 0, 0, Qt::AlignLeft);
    }
    auto* cancel = make_button(nullptr, _t("cancel"), "Ghost.TButton");
    add_internal_padding(cancel, 4);
    connect(cancel, &QPushButton::clicked, this, &PasswordManagerApp::_cancel_detail_edit);
    ft->addWidget(with_space(cancel, 0, 0, 18, 0), 0, 1, Qt::AlignRight);
    auto* save = make_button(footer, _t(creating ? "save" : "save_changes"), "PrimaryWide.TButton");
    save->setObjectName(QStringLiteral("save_button"));
    add_internal_padding(save, 5);
    if (creating)
        connect(save, &QPushButton::clicked, this, &PasswordManagerApp::_add_entry_from_form);
    else
        connect(save, &QPushButton::clicked, this, &PasswordManagerApp::_save_selected_entry);
    ft->addWidget(save, 0, 2);
    return footer;
}

QLineEdit* PasswordManagerApp::_detail_entry(QWidget* parent, int row, const QString& label,
                                             BoundText& variable) {
    auto* grid = static_cast<QGridLayout*>(parent->layout());
    auto* caption = field_label(label);
    place(grid, caption, row, 0, 8, Qt::AlignLeft);
    auto* field = new QLineEdit;
    name_field(caption, field);
    set_style_name(field, "Petroleum.TEntry");
    set_own_font(field, style_font("Segoe UI", 11, false));
    variable.bind(field);
    add_internal_padding(field, 3);
    place(grid, field, row + 1, 0, FORM_GROUP_GAP);
    return field;
}

void PasswordManagerApp::_detail_category(QWidget* parent, int row) {
    auto* grid = static_cast<QGridLayout*>(parent->layout());
    auto* caption = field_label(_t("tag"));
    place(grid, caption, row, 0, 8, Qt::AlignLeft);
    auto* chips = make_frame(nullptr, "DetailPane.TFrame");
    chips->setAccessibleName(caption->text());
    auto* c = new QHBoxLayout(chips);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(8);
    DetailPanel& d = *detail_panel_;
    d.category_buttons.clear();
    for (const char* value : FORM_CATEGORIES) {
        auto* chip = make_button(chips, _category_label(value),
                                 d.category_var->get() == QString::fromUtf8(value) ? "PrimaryWide.TButton"
                                                                                   : "SecondaryWide.TButton");
        add_internal_padding(chip, 2);
        // One radio group: one Tab stop, the arrow keys move and check.
        expose_button_as(chip, ButtonRole::Radio);
        chip->setChecked(d.category_var->get() == QString::fromUtf8(value));
        const std::string category = value;
        connect(chip, &QPushButton::clicked, this, [this, category] { _set_detail_category(category); });
        c->addWidget(chip, 1);
        d.category_buttons[category] = chip;
    }
    set_radio_tab_stop(chips);
    place(grid, chips, row + 1, 0, FORM_GROUP_GAP);
}

void PasswordManagerApp::_set_detail_category(const std::string& category) {
    DetailPanel* d = detail_panel();
    if (!d) return;
    d->category_var->set(q(category));
    for (auto& [value, chip] : d->category_buttons) {
        set_style_name(chip, value == category ? "PrimaryWide.TButton" : "SecondaryWide.TButton");
        // An auto-exclusive button cannot be unchecked alone: a category outside the three checks none.
        chip->setAutoExclusive(false);
        chip->setChecked(value == category);
        chip->setAutoExclusive(true);
    }
    if (!d->category_buttons.empty()) set_radio_tab_stop(d->category_buttons.begin()->second->parentWidget());
}

void PasswordManagerApp::_apply_note_text_colors() {
    QPlainTextEdit* note_text = detail_panel() ? detail_panel()->note_text.data() : nullptr;
    if (!note_text) return;
    const auto c = [this](const char* key) { return q(colors.at(key)); };
    // The note's one sheet holds its font too: a second sheet would replace this one.
    const QFont font = style_font("Segoe UI", 11, false);
    note_text->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: 1px solid %3;"
                       " selection-background-color: %4; selection-color: %2; padding: 4px;"
                       " font-family: \"%6\"; font-size: %7pt; }"
                       "QPlainTextEdit:focus { border: 2px solid %5; padding: 3px; }")
            .arg(c("field"), c("text"), c("border"), c("primary"), c("accent"),
                 font.families().join(QStringLiteral("\", \"")), QString::number(font.pointSize())));
    QPalette pal = note_text->palette();
    pal.setColor(QPalette::Base, QColor(c("field")));
    pal.setColor(QPalette::Text, QColor(c("text")));
    pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(c("primary")));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(c("text")));
    note_text->setPalette(pal);
    note_text->update();
}

void PasswordManagerApp::_toggle_password_visibility() {
    DetailPanel* d = detail_panel();
    if (!d) return;
    d->password_visible = !d->password_visible;
    if (d->password_entry)
        d->password_entry->setEchoMode(d->password_visible ? QLineEdit::Normal : QLineEdit::Password);
    _show_password_toggle_state();
}

void PasswordManagerApp::_show_password_toggle_state() {
    DetailPanel* d = detail_panel();
    if (!detail_container() || !d) return;
    if (auto* show = detail_container()->findChild<QPushButton*>(QStringLiteral("show_password"))) {
        show->setChecked(d->password_visible);
        show->setText(_t(d->password_visible ? "hide" : "show"));
        set_button_min_chars(show, 7);
    }
}

}  // namespace kalvor
