// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens/main_screen.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/app/translations.hpp"
#include "ui/app/list_pane_state.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/screens/detail_panel.hpp"
#include "ui/screens/entry_card.hpp"
#include "ui/screens/save_runner.hpp"

namespace kalvor {

void PasswordManagerApp::_build_main_screen() {
    _clear_window();
    current_view = QStringLiteral("list");
    const ColorMap derived = _derived_colors();

    const std::optional<std::string> chosen_id = _choose_main_screen_entry();

    auto* root = make_frame(nullptr, "App.TFrame");
    main_screen_ = new MainScreen(root);
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The sidebar and the list are 250 and 390 px wide where the window has room; on a smaller
    // screen they give width away before the detail panel's fields would be cut.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(0, 1);

    grid->addWidget(_build_sidebar(root), 0, 0);

    // List pane, then the first rule over its right edge.
    main_screen_->list_pane = make_pane(root, "ListPane.TFrame", 390);
    grid->addWidget(list_pane(), 0, 1);
    const QString rule_color = QString::fromStdString(derived.at("border_soft"));
    auto* rule1 = make_rule(root, rule_color);
    rule1->setFixedWidth(1);
    grid->addWidget(rule1, 0, 1, Qt::AlignRight);

    _build_list_pane();

    // Detail container, then the second rule over its left edge.
    main_screen_->detail_container = make_pane(root, "DetailPane.TFrame", 0);  // the rest of the width
    main_screen_->detail_container->setProperty(SaveRunner::HELD_DURING_SAVE, true);
    grid->addWidget(detail_container(), 0, 2);
    auto* rule2 = make_rule(root, rule_color);
    rule2->setFixedWidth(1);
    grid->addWidget(rule2, 0, 2, Qt::AlignLeft);

    setCentralWidget(scroll_when_too_small(root));
    // Shown now, not when the window's layout gets to it: the focus given below is then the one
    // focus change the new screen makes, and is announced.
    centralWidget()->show();
    _refresh_list();
    _render_detail_panel(chosen_id ? vault->find_by_id(*chosen_id) : nullptr);
    _sync_list_selection();
    search_entry()->setFocus(Qt::OtherFocusReason);
    if (list_state_->showing_password_check) _show_password_check();
}

// The record to show: kept when the filter lets it through (even if the previous search text does
// not match it), else the first record the filter and that search text let through; none while a
// new record is being made.
std::optional<std::string> PasswordManagerApp::_choose_main_screen_entry() {
    if (is_creating_new_entry) return std::nullopt;
    const PasswordEntry* chosen = selected_entry_id ? vault->find_by_id(*selected_entry_id) : nullptr;
    if (chosen && list_state_->active_category_filter != CATEGORY_ALL &&
        chosen->category != list_state_->active_category_filter) {
        chosen = nullptr;
        selected_entry_id.reset();
    }
    if (!chosen) {
        const auto visible = _filtered_entries();
        if (!visible.empty()) chosen = visible.front();
    }
    if (!chosen) return std::nullopt;
    selected_entry_id = chosen->id;
    return chosen->id;
}

// The sidebar: the title, the actions, the two views, the vault's tile, settings and lock.
QWidget* PasswordManagerApp::_build_sidebar(QWidget* root) {
    auto* sidebar = make_pane(root, "Sidebar.TFrame", 250);
    sidebar->setProperty(SaveRunner::HELD_DURING_SAVE, true);
    auto* side = new QGridLayout(sidebar);
    side->setContentsMargins(16, 24, 16, 24);
    side->setSpacing(0);
    side->setRowStretch(8, 1);

    auto* title = make_label(sidebar, QStringLiteral("Kalvor"), "SidebarTitle.TLabel");
    side->addWidget(title, 0, 0, Qt::AlignLeft);
    side->setRowMinimumHeight(0, title->sizeHint().height() + 28);
    side->setAlignment(title, Qt::AlignLeft | Qt::AlignTop);

    auto add_stacked = [side](QWidget* w, int row, int below) {
        side->addWidget(with_space(w, 0, 0, 0, below), row, 0);
    };
    auto* new_button = make_button(nullptr, _t("new_entry"), "PrimaryWide.TButton");
    add_internal_padding(new_button, 6);
    connect(new_button, &QPushButton::clicked, this, [this] { _new_entry(); });
    add_stacked(new_button, 1, 18);
    auto* import_button = make_button(nullptr, _t("import_chrome"), "SecondaryWide.TButton");
    add_internal_padding(import_button, 5);
    connect(import_button, &QPushButton::clicked, this, [this] { _import_chrome_csv(); });
    add_stacked(import_button, 2, 12);
    auto* export_button = make_button(nullptr, _t("export_csv"), "SecondaryWide.TButton");
    export_button->setObjectName(QStringLiteral("export_csv"));
    add_internal_padding(export_button, 5);
    connect(export_button, &QPushButton::clicked, this, [this] { _export_csv(); });
    add_stacked(export_button, 3, 18);
    main_screen_->home_nav_item =
        _sidebar_nav_item(sidebar, 4, QStringLiteral("Kalvor"), true, [this] { _show_vault_home(); });
    main_screen_->password_check_nav_item =
        _sidebar_nav_item(sidebar, 5, _t("password_check"), false, [this] { _show_password_check(); });
    // The two views: a screen reader hears which one is shown, as the eye sees it by the colour.
    expose_button_as(home_nav_item(), ButtonRole::ViewItem);
    expose_button_as(password_check_nav_item(), ButtonRole::ViewItem);
    set_current_view_item(home_nav_item(), true);

    auto* tile = make_frame(nullptr, "Sidebar.TFrame");
    auto* tile_grid = new QGridLayout(tile);
    tile_grid->setContentsMargins(0, 0, 0, 0);
    tile_grid->setHorizontalSpacing(0);
    tile_grid->setVerticalSpacing(0);
    tile_grid->setColumnStretch(1, 1);
    auto* ok_tile = make_frame(tile, "IconTile.TFrame");
    auto* ok_layout = new QVBoxLayout(ok_tile);
    ok_layout->setContentsMargins(8, 6, 8, 6);
    ok_layout->addWidget(make_label(ok_tile, QStringLiteral("OK"), "IconText.TLabel"));
    tile_grid->addWidget(with_space(ok_tile, 0, 0, 10, 0, Qt::AlignVCenter), 0, 0, 2, 1);
    tile_grid->addWidget(make_label(tile, _t("local_vault"), "SidebarText.TLabel"), 0, 1, Qt::AlignLeft);
    main_screen_->sidebar_count_var = std::make_unique<BoundText>(_vault_count_text());
    BoundText* count = main_screen_->sidebar_count_var.get();
    auto* count_label = make_label(tile, count->get(), "SidebarMuted.TLabel");
    connect(count, &BoundText::changed, count_label, &QLabel::setText);
    tile_grid->addWidget(count_label, 1, 1, Qt::AlignLeft);
    add_stacked(tile, 9, 18);
    _sidebar_nav_item(sidebar, 10, _t("settings"), false, [this] { _open_settings_dialog(); });
    _sidebar_nav_item(sidebar, 11, _t("lock"), false, [this] { _lock_application(false); });
    return sidebar;
}

// The list pane: its title, the search field, the category chips and the record list.
void PasswordManagerApp::_build_list_pane() {
    auto* list_layout = new QVBoxLayout(list_pane());
    list_layout->setContentsMargins(24, 28, 24, 28);
    list_layout->setSpacing(0);
    list_layout->addWidget(make_label(list_pane(), _t("all_records"), "PanelTitle.TLabel"), 0, Qt::AlignLeft);
    list_layout->addSpacing(22);
    list_layout->addWidget(_build_search_field());
    list_layout->addSpacing(18);
    main_screen_->category_filter_frame = make_frame(list_pane(), "ListPane.TFrame");
    main_screen_->category_filter_frame->setProperty(SaveRunner::HELD_DURING_SAVE, true);
    list_layout->addWidget(category_filter_frame(), 0, Qt::AlignLeft);
    _render_category_filters();
    list_layout->addSpacing(22);

    list_layout->addWidget(_build_record_list(), 1);
}

QLineEdit* PasswordManagerApp::_build_search_field() {
    list_state_->search_var = std::make_unique<BoundText>();
    auto* search = new QLineEdit(list_pane());
    main_screen_->search_entry = search;
    set_style_name(search, "Petroleum.TEntry");
    set_own_font(search, style_font("Segoe UI", 11, false));
    search->setAccessibleName(_t("search"));
    list_state_->search_var->bind(search);
    connect(list_state_->search_var.get(), &BoundText::changed, this, [this] { _schedule_refresh_list(); });
    add_internal_padding(search, 2);
    // Down goes on into the list, Escape empties the search.
    search->installEventFilter(new EventHook(search, [this](QObject*, QEvent* event) {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
        if (key->key() == Qt::Key_Escape) {
            if (list_state_->search_var) list_state_->search_var->set(QString());
            return true;
        }
        if (key->key() != Qt::Key_Down || !list_canvas()) return false;
        if (list_state_->search_refresh_job.isActive()) _run_scheduled_refresh_list();
        // When the record shown is not in the list, the list's first record is chosen.
        const RecordListModel* records = list_canvas()->records();
        if (!is_creating_new_entry && records->rowCount() > 0 &&
            (!selected_entry_id || records->row_of(*selected_entry_id) < 0))
            _select_entry(records->id_at(0));
        _focus_list();
        return true;
    }));
    return search;
}

// The record list in its shell, with the card it shows while nothing is listed.
QWidget* PasswordManagerApp::_build_record_list() {
    auto* shell = make_frame(list_pane(), "ListPane.TFrame");
    auto* shell_layout = new QGridLayout(shell);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(0);
    main_screen_->list_canvas = new RecordListView(shell);
    list_canvas()->setModel(new RecordListModel(*this, list_canvas()));
    list_canvas()->setAccessibleName(_t("all_records"));
    list_canvas()->verticalScrollBar()->setSingleStep(16);
    set_style_name(list_canvas()->verticalScrollBar(), "TScrollbar");
    set_direct_colors(list_canvas(), colors.at("panel"));
    auto* empty = make_frame(nullptr, "Card.TFrame");
    auto* empty_layout = new QVBoxLayout(empty);
    empty_layout->setContentsMargins(28, 28, 28, 28);
    empty_layout->setSpacing(0);
    // An empty list is no Tab stop; its card's title takes the list's place, so that Tab from the
    // chips reads "no records" rather than passing the list by in silence.
    auto* empty_title = make_label(empty, _t("no_records"), "CardTitle.TLabel");
    empty_title->setObjectName(QStringLiteral("empty_list_title"));
    empty_title->setProperty("focus_stop", true);
    empty_title->setFocusPolicy(Qt::StrongFocus);
    empty_title->setAccessibleDescription(_t("add_first_record"));
    empty_layout->addWidget(empty_title, 0, Qt::AlignLeft);
    empty_layout->addSpacing(4);
    auto* empty_hint = make_wrapped_label(empty, _t("add_first_record"), "CardMuted.TLabel");
    empty_hint->setObjectName(QStringLiteral("empty_list_hint"));
    empty_layout->addWidget(empty_hint);
    empty->setProperty("empty_state", true);
    list_canvas()->set_empty_card(empty, _t("no_records"));
    list_canvas()->on_row_chosen = [this](int row) {
        // A copy: choosing may render the list anew.
        const std::string id = list_canvas()->records()->id_at(row);
        _select_entry(id);
    };
    list_canvas()->on_delete_pressed = [this] { _delete_selected_entry(); };
    list_canvas()->on_enter_pressed = [this] {
        if (DetailPanel* d = detail_panel(); d && d->title_entry)
            d->title_entry->setFocus(Qt::OtherFocusReason);
    };
    shell_layout->addWidget(list_canvas(), 0, 0);
    _bind_list_scrolling(list_canvas()->viewport());
    _bind_list_scrolling(empty);
    return shell;
}

QPushButton* PasswordManagerApp::home_nav_item() const {
    return main_screen_ ? main_screen_->home_nav_item : nullptr;
}
QPushButton* PasswordManagerApp::password_check_nav_item() const {
    return main_screen_ ? main_screen_->password_check_nav_item : nullptr;
}
BoundText* PasswordManagerApp::sidebar_count_var() const {
    return main_screen_ ? main_screen_->sidebar_count_var.get() : nullptr;
}
QFrame* PasswordManagerApp::list_pane() const { return main_screen_ ? main_screen_->list_pane : nullptr; }
QLineEdit* PasswordManagerApp::search_entry() const {
    return main_screen_ ? main_screen_->search_entry : nullptr;
}
QFrame* PasswordManagerApp::category_filter_frame() const {
    return main_screen_ ? main_screen_->category_filter_frame : nullptr;
}
RecordListView* PasswordManagerApp::list_canvas() const {
    return main_screen_ ? main_screen_->list_canvas : nullptr;
}
QFrame* PasswordManagerApp::detail_container() const {
    return main_screen_ ? main_screen_->detail_container : nullptr;
}
QFrame* PasswordManagerApp::password_check_pane() const {
    return main_screen_ ? main_screen_->password_check_pane : nullptr;
}
QListWidget* PasswordManagerApp::password_check_list() const {
    return main_screen_ ? main_screen_->password_check_list : nullptr;
}

QPushButton* PasswordManagerApp::_sidebar_nav_item(QWidget* parent, int row, const QString& label,
                                                   bool active, std::function<void()> command) {
    auto* button = make_button(nullptr, label, active ? "SidebarActive.TButton" : "Sidebar.TButton");
    add_internal_padding(button, 4);
    connect(button, &QPushButton::clicked, this, [command = std::move(command)] { command(); });
    static_cast<QGridLayout*>(parent->layout())->addWidget(with_space(button, 0, 0, 0, 8), row, 0);
    return button;
}

void PasswordManagerApp::_show_vault_home() {
    if (!_confirm_discard_unsaved_changes()) return;
    is_creating_new_entry = false;
    list_state_->showing_password_check = false;
    _build_main_screen();
}

QString PasswordManagerApp::_vault_count_text() const {
    return QString::fromStdString(
        translate_count(language_id, "record_count", static_cast<long long>(vault->entries.size())));
}

void PasswordManagerApp::_refresh_sidebar_count() {
    if (BoundText* count = sidebar_count_var()) count->set(_vault_count_text());
}

void PasswordManagerApp::_build_detail_screen(std::optional<std::string> entry_id) {
    selected_entry_id = entry_id;
    is_creating_new_entry = !entry_id.has_value();
    if (list_canvas() && detail_container()) {
        _render_detail_panel(entry_id ? vault->find_by_id(*entry_id) : nullptr);
        _sync_list_selection();
    } else {
        _build_main_screen();
    }
}

void PasswordManagerApp::_focus_list() {
    if (list_state_->showing_password_check &&
        password_check_list()) {  // the check stands in the list's place
        password_check_list()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (list_canvas() && list_canvas()->focusPolicy() != Qt::NoFocus)
        list_canvas()->setFocus(Qt::OtherFocusReason);
    else if (search_entry())
        search_entry()->setFocus(Qt::OtherFocusReason);
}

void PasswordManagerApp::_apply_main_tab_order() {
    QWidget* root = centralWidget();
    if (!root || current_view != QLatin1String("list")) return;
    // The widgets are created in reading order, so the tree's order is the order to keep; widgets
    // that a re-render has just taken down (hidden, deleted later) are left out. Buttons of a radio
    // group that Tab passes now are kept in place too: another of them may become the Tab stop.
    QWidget* previous = nullptr;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->focusPolicy() == Qt::NoFocus || widget->focusProxy() || !widget->isVisibleTo(root))
            continue;
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

namespace {

// A field with text selected: there Ctrl+C copies that text, as everywhere.
bool has_selected_text(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget))
        return text->textCursor().hasSelection();
    return false;
}

}  // namespace

bool PasswordManagerApp::_main_screen_shortcut(QKeyEvent* event) {
    if (current_view != QLatin1String("list") || !detail_container()) return false;
    if (event->matches(QKeySequence::Copy)) {
        if (has_selected_text(QApplication::focusWidget())) return false;
        _copy_password();
        return true;
    }
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
    switch (event->key()) {
        case Qt::Key_F:
            // The password check has no search of its own, and the list's search is hidden behind it.
            if (search_entry() && search_entry()->isVisible()) {
                search_entry()->setFocus(Qt::ShortcutFocusReason);
                search_entry()->selectAll();
            }
            return true;
        case Qt::Key_N:
            _new_entry();
            return true;
        case Qt::Key_S:
            // The save button's own action: a new record is added, a shown one updated.
            if (selected_entry_id)
                _save_selected_entry();
            else
                _add_entry_from_form();
            return true;
        case Qt::Key_L:
            _lock_application(false);
            return true;
        case Qt::Key_B:
            _copy_username();
            return true;
        default:
            return false;
    }
}

}  // namespace kalvor
