/*
 * Filters the vault's records and draws them as cards, in batches so that a long list does not
 * block the window. _refresh_list empties the list, stores the positions of the matching records
 * and draws the first batch; list_render_job is started for each further one. A generation number
 * and the vault revision travel with the batches, and a batch that no longer matches them is
 * dropped. Typing goes through a delay, while a category chip refreshes at once. Selecting a card
 * changes only the detail pane and two highlights, found through entry_cards.
 */
#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/main_window.hpp"
#include "app/styles.hpp"
#include "app/translations.hpp"
#include "app/widgets.hpp"
#include "screens/entry_card.hpp"

namespace kalvor {
namespace {

// A list of 80 records is drawn as positions 0 to 35, 36 to 71 and 72 to 79.
constexpr std::size_t LIST_BATCH_SIZE = 36;
// Equals the single step given to the list's scroll bar, so the wheel and the bar's arrows move
// the list equally far.
constexpr int WHEEL_STEP_PX = 16;
const char* const CATEGORY_CHIPS[] = {CATEGORY_ALL, CATEGORY_FAVORITE, CATEGORY_WORK, CATEGORY_PERSONAL};

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

namespace {

// Lower-cases the ASCII letters in place; true when the text is pure ASCII, where this is exactly
// Unicode lower-casing.
bool ascii_lower_in_place(std::string& text) {
    bool ascii = true;
    for (char& c : text) {
        // Where char is signed, bytes of a multi-byte UTF-8 character are negative and would pass
        // for ASCII in the comparison below.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            ascii = false;
        else if (u >= 'A' && u <= 'Z')
            c = static_cast<char>(u + 32);
    }
    return ascii;
}

}  // namespace

// Returns pointers into vault->entries in vault order. They hold only until that vector changes,
// so use them at once or turn them into positions or ids.
std::vector<const PasswordEntry*> PasswordManagerApp::_filtered_entries() const {
    // Without a search field, or with only blanks in it, the search is empty and the category
    // alone decides.
    const QString search = search_var ? search_var->get().trimmed().toLower() : QString();
    std::string needle = search.toStdString();
    // Most records are plain ASCII: those are matched without a Unicode conversion each.
    const bool ascii_needle = ascii_lower_in_place(needle);
    // Kept outside the loop so its buffer is reused from record to record.
    std::string haystack;
    std::vector<const PasswordEntry*> result;
    for (const PasswordEntry& entry : vault->entries) {
        if (active_category_filter != CATEGORY_ALL && entry.category != active_category_filter) continue;
        if (!search.isEmpty()) {
            // The fields are joined by spaces, so a search may run across two of them: "bank e"
            // finds the title "Bank" with the username "eva". The password is not searched.
            haystack.assign(entry.title).append(" ").append(entry.username).append(" ").append(entry.url);
            haystack.append(" ").append(entry.note);
            // Both sides must be ASCII for the byte search. An ASCII needle alone is not enough,
            // since a few other characters lower-case to ASCII letters, such as the Kelvin sign to
            // "k".
            const bool found = ascii_needle && ascii_lower_in_place(haystack)
                                   ? haystack.find(needle) != std::string::npos
                                   : q(haystack).toLower().contains(search);
            if (!found) continue;
        }
        result.push_back(&entry);
    }
    return result;
}

// Batches still due for the old search text are stopped at once; the cards already drawn stay
// until the delayed refresh replaces them.
void PasswordManagerApp::_schedule_refresh_list() {
    _cancel_list_render_job();
    search_refresh_job.start(SEARCH_DEBOUNCE_MS);
}

void PasswordManagerApp::_run_scheduled_refresh_list() {
    // Stopped first, so a direct call does not leave a second refresh waiting.
    search_refresh_job.stop();
    _refresh_list();
}

// Raising the generation makes _render_list_batch turn away any call carrying the older number,
// even if stopping the job comes too late for it.
void PasswordManagerApp::_cancel_list_render_job() {
    ++list_render_generation;
    list_render_job.stop();
    pending_batch_entries_.reset();
}

QString PasswordManagerApp::_entry_icon(const PasswordEntry& entry) const {
    // Works on whole code points, so an emoji outside the basic plane is not cut in half. "Bank"
    // gives "ba", "x" gives "X" and a blank title "#".
    const QList<uint> title = q(entry.title).trimmed().toUcs4();
    if (title.isEmpty()) return QStringLiteral("#");
    if (title.size() == 1)
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(title.data()), 1).toUpper();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(title.data()), 2).toLower();
}

// Scroll offset divided by the full list height: 300 pixels into 1200 gives 0.25. A list without
// height gives 0, which avoids dividing by zero.
double PasswordManagerApp::list_first_visible_fraction() const {
    if (!list_canvas || !list_container) return 0.0;
    const int total = list_container->height();
    return total > 0 ? static_cast<double>(list_canvas->verticalScrollBar()->value()) / total : 0.0;
}

void PasswordManagerApp::move_list_to_fraction(double fraction) {
    if (!list_canvas || !list_container) return;
    // Adding 0.5 rounds to the nearest pixel, so 0.25 of 1200 returns to 300 despite
    // floating-point error. The scroll bar clamps values outside its range.
    list_canvas->verticalScrollBar()->setValue(static_cast<int>(fraction * list_container->height() + 0.5));
}

void PasswordManagerApp::_refresh_list() {
    if (!list_container) return;
    _cancel_list_render_job();
    entry_cards.clear();
    // Measured before the list is emptied, because the fraction depends on the container's present
    // height.
    const double yview = list_first_visible_fraction();
    set_direct_colors(list_canvas->viewport(), colors.at("panel"));
    // deleteLater destroys the widgets only once control is back in the event loop, so they are
    // hidden now to keep them from showing under the new content.
    for (QWidget* child : list_container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    list_container->clear_cards();
    const ColorMap derived = _derived_colors();
    list_container->set_look(make_card_look(derived.at("panel"), derived.at("panel_high"),
                                            derived.at("panel_high"), colors.at("accent"), colors.at("text"),
                                            colors.at("muted")));

    // Later batches run after this method has returned, when pointers into the vault might be
    // stale. Positions with a revision can be checked before use.
    auto visible = std::make_shared<VisibleEntries>();
    visible->vault_revision = vault->revision();
    // All the pointers lie in this one array, so subtracting its start gives each record's index.
    // For an empty vault the loop does not run.
    const PasswordEntry* first = vault->entries.data();
    for (const PasswordEntry* entry : _filtered_entries())
        visible->positions.push_back(static_cast<std::size_t>(entry - first));
    if (visible->positions.empty()) {
        auto* empty = make_frame(list_container, "Card.TFrame");
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(28, 28, 28, 28);
        layout->setSpacing(0);
        layout->addWidget(make_label(empty, _t("no_records"), "CardTitle.TLabel"), 0, Qt::AlignLeft);
        layout->addSpacing(4);
        layout->addWidget(make_label(empty, _t("add_first_record"), "CardMuted.TLabel"), 0, Qt::AlignLeft);
        empty->setProperty("empty_state", true);
        list_canvas_width = std::max(1, list_canvas->viewport()->width());
        empty->setGeometry(0, 0, list_canvas_width, empty->sizeHint().height());
        empty->show();
        // Must come before the sync below, which keeps the container's own height when there are
        // no cards. The extra 12 pixels are space under the message.
        list_container->resize(list_canvas_width, empty->height() + 12);
        _sync_list_scroll_region();
        move_list_to_fraction(yview);
        return;
    }
    // The first batch is drawn right here, so the list is not blank while the rest waits.
    _render_list_batch(visible, 0, list_render_generation, yview);
}

void PasswordManagerApp::_render_list_batch(std::shared_ptr<const VisibleEntries> entries,
                                            std::size_t start_index, long long generation,
                                            std::optional<double> yview_to_restore) {
    // A vault changed since the render began is rendered anew by whoever changed it.
    if (generation != list_render_generation || !list_container ||
        entries->vault_revision != vault->revision())
        return;
    const std::size_t end = std::min(start_index + LIST_BATCH_SIZE, entries->positions.size());
    for (std::size_t i = start_index; i < end; ++i)
        _entry_card(list_container, vault->entries.at(entries->positions[i]));
    // Updated before the sync, which sizes the container from this field.
    list_canvas_width = std::max(1, list_canvas->viewport()->width());
    _sync_list_scroll_region();
    // Only the first batch restores the position; doing it again later would pull back a user who
    // has scrolled meanwhile.
    if (yview_to_restore && start_index == 0) move_list_to_fraction(*yview_to_restore);
    if (end < entries->positions.size()) {
        // The remaining work is parked in the pending fields and the job started, giving input a
        // turn between batches. After the move entries is empty, so it must not be read again
        // here.
        pending_batch_entries_ = std::move(entries);
        pending_batch_start_ = end;
        pending_batch_generation_ = generation;
        list_render_job.start(1);
    } else {
        pending_batch_entries_.reset();
        list_render_job.stop();
    }
}

EntryCard* PasswordManagerApp::_entry_card(ListContainer* parent, const PasswordEntry& entry) {
    // The selection is read when the card is drawn, so a card from a later batch is right even if
    // the user has picked another record since the refresh.
    const bool highlighted = !is_creating_new_entry && selected_entry_id && *selected_entry_id == entry.id;
    // The second line is the username, else the URL, else the "no_user" text.
    const std::string& second = !entry.username.empty() ? entry.username : entry.url;
    EntryCard* card =
        parent->add_card(entry.id, _entry_icon(entry), entry.title.empty() ? _t("untitled") : q(entry.title),
                         second.empty() ? _t("no_user") : q(second), highlighted);
    entry_cards[entry.id] = card;
    return card;
}

// Runs when a card is pressed. If the user keeps unsaved changes, nothing moves; if the record no
// longer exists, a warning and a fresh list follow, and the selection stays as it was.
void PasswordManagerApp::_select_entry(const std::string& entry_id) {
    if (!_confirm_discard_unsaved_changes()) return;
    if (!vault->find_by_id(entry_id)) {
        show_warning(_t("missing_record"), _t("record_not_found"));
        _refresh_list();
        return;
    }
    // Copied before it is overwritten, since the old card still has to lose its highlight.
    const std::optional<std::string> previous = selected_entry_id;
    selected_entry_id = entry_id;
    is_creating_new_entry = false;
    if (detail_container && list_container) {
        _render_detail_panel(vault->find_by_id(entry_id));
        _update_list_selection(previous, entry_id);
    } else {
        _build_main_screen();
    }
}

// Moves the highlight without redrawing the list. From "a" to "b", card "a" is switched off and
// "b" on; when both ids are equal, the card stays on.
void PasswordManagerApp::_update_list_selection(const std::optional<std::string>& previous_entry_id,
                                                const std::optional<std::string>& current_entry_id) {
    for (const auto* id : {&previous_entry_id, &current_entry_id}) {
        if (!*id || (*id)->empty()) continue;
        const auto it = entry_cards.find(**id);
        // A record hidden by the filter or waiting in a later batch has no card; _entry_card sets
        // its highlight when it is drawn.
        if (it == entry_cards.end()) continue;
        list_container->set_selected(it->second, current_entry_id && **id == *current_entry_id);
    }
}

void PasswordManagerApp::_render_category_filters() {
    if (!category_filter_frame) return;
    // A chip's own click leads here, so deleting it directly would destroy the sender in the
    // middle of its signal.
    for (QWidget* child : category_filter_frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    // A widget accepts a new layout only once the old one is gone. On the first call there is
    // none, and deleting null does nothing.
    delete category_filter_frame->layout();
    auto* row = new QHBoxLayout(category_filter_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const char* value : CATEGORY_CHIPS) {
        auto* chip =
            make_button(category_filter_frame, _category_label(value),
                        active_category_filter == value ? "PrimaryWide.TButton" : "SecondaryWide.TButton");
        chip->setProperty("category", QString::fromUtf8(value));
        const std::string category = value;
        connect(chip, &QPushButton::clicked, this, [this, category] { _set_category_filter(category); });
        row->addWidget(chip);
    }
}

// Keeps the selected record if it belongs to the new category, else takes the first visible one,
// or none. The filter is stored early because _filtered_entries and the chips read it.
void PasswordManagerApp::_set_category_filter(const std::string& category) {
    if (!_confirm_discard_unsaved_changes()) return;
    active_category_filter = category;
    is_creating_new_entry = false;
    const PasswordEntry* record = selected_entry_id ? vault->find_by_id(*selected_entry_id) : nullptr;
    if (record && category != CATEGORY_ALL && record->category != category) {
        record = nullptr;
        selected_entry_id.reset();
    }
    if (!record) {
        const auto visible = _filtered_entries();
        record = visible.empty() ? nullptr : visible.front();
        selected_entry_id = record ? std::optional<std::string>(record->id) : std::nullopt;
    }
    _render_category_filters();
    _refresh_list();
    if (detail_container) _render_detail_panel(record);
}

void PasswordManagerApp::_sync_list_scroll_region() {
    if (!list_canvas || !list_container) return;
    // With cards, their total height counts; without, the height given to the empty message is
    // kept.
    const int height =
        list_container->card_count() > 0 ? list_container->cards_height() : list_container->height();
    list_container->resize(std::max(1, list_canvas_width), height);
}

void PasswordManagerApp::_sync_list_canvas_width(int new_width) {
    if (!list_canvas || !list_window) return;
    const int width = std::max(1, new_width);
    // Changes of a single pixel are ignored: from 390, a width of 391 is skipped and 392 applied.
    if (std::abs(width - list_canvas_width) < 2) return;
    list_canvas_width = width;
    list_container->resize(width, list_container->height());
}

void PasswordManagerApp::_bind_list_scrolling(QWidget* widget) {
    // One step per wheel event whatever its size (a delta of 0 scrolls down), and the event ends
    // here: scrolling the list is not activity for the inactivity lock.
    if (!list_wheel_filter_)
        list_wheel_filter_ = new EventHook(this, [this](QObject*, QEvent* event) {
            if (event->type() != QEvent::Wheel) return false;
            const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
            // The horizontal delta counts only when the vertical one is 0, so a sideways wheel
            // also moves the list.
            _on_list_mousewheel(angle.y() != 0 ? angle.y() : angle.x());
            return true;
        });
    widget->installEventFilter(list_wheel_filter_);
}

// A positive delta scrolls up. The scroll bar clamps the value, so the ends of the list need no
// check.
void PasswordManagerApp::_on_list_mousewheel(int delta) {
    if (!list_canvas) return;
    QScrollBar* bar = list_canvas->verticalScrollBar();
    bar->setValue(bar->value() + (delta > 0 ? -WHEEL_STEP_PX : WHEEL_STEP_PX));
}

}  // namespace kalvor
