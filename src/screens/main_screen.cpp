/*
 * Builds the unlocked window: a sidebar, a list of records and a detail pane, side by side in one
 * grid. _build_main_screen settles which record to show, creates the widgets, and then hands over
 * to _refresh_list and _render_detail_panel, which fill them. The selection, the category filter
 * and the new-entry flag live in the window object, so a rebuild picks them up again. The other
 * methods either rebuild everything or, once both panes exist, swap just the detail pane and the
 * highlight. The sidebar count and the search text are BoundText objects, replaced on each build.
 */
#include <QGridLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/main_window.hpp"
#include "app/styles.hpp"
#include "app/translations.hpp"
#include "app/widgets.hpp"
#include "screens/entry_card.hpp"

namespace kalvor {

void PasswordManagerApp::_build_main_screen() {
    _clear_window();
    login_enter_bound_ = false;
    current_view = QStringLiteral("list");
    // The map points at cards of the previous list; _refresh_list at the end starts filling it
    // again.
    entry_cards.clear();
    const ColorMap derived = _derived_colors();

    // The record to show: kept when the filter lets it through (even if the previous search text
    // does not match it), else the first record the filter and that search text let through.
    const PasswordEntry* chosen = nullptr;
    // While a new entry is being written, chosen stays null and the stored selection is left
    // alone, so the detail panel is rendered without a record.
    if (!is_creating_new_entry) {
        chosen = selected_entry_id ? vault->find_by_id(*selected_entry_id) : nullptr;
        // With the filter on work and a personal record selected, the selection is dropped here
        // and the first visible work record takes its place below.
        if (chosen && active_category_filter != CATEGORY_ALL && chosen->category != active_category_filter) {
            chosen = nullptr;
            selected_entry_id.reset();
        }
        // This must run before search_var is replaced further down, since _filtered_entries reads
        // the search text from it.
        if (!chosen) {
            const auto visible = _filtered_entries();
            if (!visible.empty()) chosen = visible.front();
        }
        if (chosen) selected_entry_id = chosen->id;
    }
    // The id is copied because chosen points into the vault's own records; the last step looks the
    // record up again instead of keeping that pointer through the whole build.
    const std::optional<std::string> chosen_id =
        chosen ? std::optional<std::string>(chosen->id) : std::nullopt;

    auto* root = make_frame(nullptr, "App.TFrame");
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnMinimumWidth(0, 250);
    grid->setColumnMinimumWidth(1, 390);
    // Only the third column stretches, so extra window width goes to the detail pane while the two
    // left columns keep theirs.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(0, 1);

    // Sidebar
    auto* sidebar = make_frame(root, "Sidebar.TFrame");
    sidebar->setMinimumWidth(250);
    sidebar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* side = new QGridLayout(sidebar);
    side->setContentsMargins(16, 24, 16, 24);
    side->setSpacing(0);
    // Row 8 stays empty and takes all spare height, which pins rows 9 to 11 (vault tile, settings,
    // lock) to the bottom edge.
    side->setRowStretch(8, 1);
    grid->addWidget(sidebar, 0, 0);

    auto* title = make_label(sidebar, QStringLiteral("Kalvor"), "SidebarTitle.TLabel");
    side->addWidget(title, 0, 0, Qt::AlignLeft);
    // The title sits at the top of a row 28 pixels taller than itself, and that surplus is the gap
    // above the first button.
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
    _sidebar_nav_item(sidebar, 4, QStringLiteral("Kalvor"), true, [this] { _show_vault_home(); });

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
    // The icon spans both rows of the tile, beside the vault name in row 0 and the count in row 1.
    tile_grid->addWidget(with_space(ok_tile, 0, 0, 10, 0, Qt::AlignVCenter), 0, 0, 2, 1);
    tile_grid->addWidget(make_label(tile, _t("local_vault"), "SidebarText.TLabel"), 0, 1, Qt::AlignLeft);
    // The label takes its first text from get(), because the connection below reports later
    // changes only. From then on _refresh_sidebar_count needs to set just the BoundText.
    sidebar_count_var = std::make_unique<BoundText>(_vault_count_text());
    auto* count_label = make_label(tile, sidebar_count_var->get(), "SidebarMuted.TLabel");
    connect(sidebar_count_var.get(), &BoundText::changed, count_label, &QLabel::setText);
    tile_grid->addWidget(count_label, 1, 1, Qt::AlignLeft);
    add_stacked(tile, 9, 18);
    _sidebar_nav_item(sidebar, 10, _t("settings"), false, [this] { _open_settings_dialog(); });
    _sidebar_nav_item(sidebar, 11, _t("lock"), false, [this] { _lock_application(false); });

    // List pane, then the first rule over its right edge.
    auto* list_pane = make_frame(root, "ListPane.TFrame");
    list_pane->setMinimumWidth(390);
    list_pane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    grid->addWidget(list_pane, 0, 1);
    const QString rule_color = QString::fromStdString(derived.at("border_soft"));
    auto* rule1 = make_rule(root, rule_color);
    rule1->setFixedWidth(1);
    // The rule shares the cell with the list pane. It is created later than its sibling, so it is
    // drawn on top of it.
    grid->addWidget(rule1, 0, 1, Qt::AlignRight);

    auto* list_layout = new QVBoxLayout(list_pane);
    list_layout->setContentsMargins(24, 28, 24, 28);
    list_layout->setSpacing(0);
    list_layout->addWidget(make_label(list_pane, _t("all_records"), "PanelTitle.TLabel"), 0, Qt::AlignLeft);
    list_layout->addSpacing(22);
    // Each build begins with a fresh BoundText, so the list filled at the end is not narrowed by
    // the earlier search.
    search_var = std::make_unique<BoundText>();
    auto* search = new QLineEdit(list_pane);
    set_style_name(search, "Petroleum.TEntry");
    set_own_font(search, style_font("Segoe UI", 11, false));
    // Binding comes before the connection, so a change signalled while binding does not schedule a
    // refresh.
    search_var->bind(search);
    connect(search_var.get(), &BoundText::changed, this, [this] { _schedule_refresh_list(); });
    add_internal_padding(search, 2);
    list_layout->addWidget(search);
    list_layout->addSpacing(18);
    category_filter_frame = make_frame(list_pane, "ListPane.TFrame");
    list_layout->addWidget(category_filter_frame, 0, Qt::AlignLeft);
    // Needs category_filter_frame to be set already; otherwise it returns without making a chip.
    _render_category_filters();
    list_layout->addSpacing(22);

    auto* shell = make_frame(list_pane, "ListPane.TFrame");
    auto* shell_layout = new QGridLayout(shell);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(0);
    list_canvas = new QScrollArea(shell);
    list_canvas->setFrameShape(QFrame::NoFrame);
    list_canvas->setFocusPolicy(Qt::NoFocus);
    list_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the viewport width the same whether the list is short or long,
    // so cards do not change width as batches arrive.
    list_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_canvas->verticalScrollBar()->setSingleStep(16);
    set_style_name(list_canvas->verticalScrollBar(), "TScrollbar");
    set_direct_colors(list_canvas->viewport(), colors.at("panel"));
    list_container = new ListContainer;
    set_style_name(list_container, "ListPane.TFrame");
    list_container->on_card_pressed = [this](const std::string& id) { _select_entry(id); };
    list_window = list_container;
    // The scroll area takes ownership of the container. list_window and list_container name the
    // same object.
    list_canvas->setWidget(list_container);
    // The scroll area leaves the container's size alone; _sync_list_scroll_region and
    // _sync_list_canvas_width have to set it.
    list_canvas->setWidgetResizable(false);
    shell_layout->addWidget(list_canvas, 0, 0);
    list_layout->addWidget(shell, 1);
    // Returning false lets the viewport handle its resize as usual; the hook only passes the new
    // width on.
    list_canvas->viewport()->installEventFilter(new EventHook(list_canvas, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::Resize)
            _sync_list_canvas_width(static_cast<QResizeEvent*>(event)->size().width());
        return false;
    }));
    _bind_list_scrolling(list_canvas->viewport());
    _bind_list_scrolling(list_container);

    // Detail container, then the second rule over its left edge.
    detail_container = make_frame(root, "DetailPane.TFrame");
    grid->addWidget(detail_container, 0, 2);
    auto* rule2 = make_rule(root, rule_color);
    rule2->setFixedWidth(1);
    grid->addWidget(rule2, 0, 2, Qt::AlignLeft);

    setCentralWidget(root);
    // The viewport may not have its final width yet. Cards are laid out with the current one, and
    // the resize hook corrects it later.
    _refresh_list();
    _render_detail_panel(chosen_id ? vault->find_by_id(*chosen_id) : nullptr);
}

// The parent must already have a QGridLayout, because the cast below is unchecked. The row is the
// caller's choice and must fit around the stretching row 8.
QPushButton* PasswordManagerApp::_sidebar_nav_item(QWidget* parent, int row, const QString& label,
                                                   bool active, std::function<void()> command) {
    auto* button = make_button(nullptr, label, active ? "SidebarActive.TButton" : "Sidebar.TButton");
    add_internal_padding(button, 4);
    connect(button, &QPushButton::clicked, this, [command = std::move(command)] { command(); });
    static_cast<QGridLayout*>(parent->layout())->addWidget(with_space(button, 0, 0, 0, 8), row, 0);
    return button;
}

// A refused prompt leaves the screen and the new-entry flag as they were. Otherwise the flag is
// cleared before the rebuild, which would else keep the detail panel without a record.
void PasswordManagerApp::_show_vault_home() {
    if (!_confirm_discard_unsaved_changes()) return;
    is_creating_new_entry = false;
    _build_main_screen();
}

// Counts all records in the vault, whatever the filter or search hides.
QString PasswordManagerApp::_vault_count_text() const {
    return QString::fromStdString(fill_placeholders(
        translate(language_id, "record_count"), {{"count", static_cast<long long>(vault->entries.size())}}));
}

// Does nothing until a main screen has created the bound text.
void PasswordManagerApp::_refresh_sidebar_count() {
    if (sidebar_count_var) sidebar_count_var->set(_vault_count_text());
}

// An id opens that record; nullopt opens the form for a new one. Both state fields are set first
// because the fallback, a full build, reads them to decide what to show.
void PasswordManagerApp::_build_detail_screen(std::optional<std::string> entry_id) {
    const std::optional<std::string> previous = selected_entry_id;
    selected_entry_id = entry_id;
    is_creating_new_entry = !entry_id.has_value();
    if (list_container && detail_container) {
        _render_detail_panel(entry_id ? vault->find_by_id(*entry_id) : nullptr);
        // The empty string matches no card: _update_list_selection skips it and takes the
        // highlight off the previous card.
        if (previous) _update_list_selection(previous, std::string());
    } else {
        _build_main_screen();
    }
}

}  // namespace kalvor
