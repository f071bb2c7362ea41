// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/app/translations.hpp"
#include "core/vault/search_text.hpp"
#include "ui/app/list_pane_state.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/screens/entry_card.hpp"
#include "ui/screens/save_runner.hpp"

namespace kalvor {
namespace {

constexpr int WHEEL_STEP_PX = 16;
const char* const CATEGORY_CHIPS[] = {CATEGORY_ALL, CATEGORY_FAVORITE, CATEGORY_WORK, CATEGORY_PERSONAL};

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::vector<const PasswordEntry*> PasswordManagerApp::_filtered_entries() const {
    const SearchQuery query = search_query(
        list_state_->search_var ? list_state_->search_var->get().trimmed().toStdString() : std::string());
    // The records' texts are lower-cased once per unlock and change, so that a keystroke is a
    // plain substring scan.
    const std::vector<std::string>* texts = query.needle.empty() ? nullptr : &vault->search_texts();
    const bool all_categories = list_state_->active_category_filter == CATEGORY_ALL;
    std::vector<const PasswordEntry*> result;
    for (std::size_t i = 0; i < vault->entries.size(); ++i) {
        const PasswordEntry& entry = vault->entries[i];
        if (!all_categories && entry.category != list_state_->active_category_filter) continue;
        if (texts && !search_matches((*texts)[i], query)) continue;
        result.push_back(&entry);
    }
    return result;
}

void PasswordManagerApp::_schedule_refresh_list() {
    list_state_->search_refresh_job.start(
        vault->entries.size() < SEARCH_DEBOUNCE_MIN_RECORDS ? 0 : SEARCH_DEBOUNCE_MS);
}

void PasswordManagerApp::_run_scheduled_refresh_list() {
    list_state_->search_refresh_job.stop();
    _refresh_list();
}

QString PasswordManagerApp::_entry_icon(const PasswordEntry& entry) const {
    const QList<uint> title = q(entry.title).trimmed().toUcs4();
    if (title.isEmpty()) return QStringLiteral("#");
    if (title.size() == 1)
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(title.data()), 1).toUpper();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(title.data()), 2).toLower();
}

void PasswordManagerApp::_refresh_list() {
    if (!list_canvas()) return;
    // The view paints only the rows in sight, so the whole list is one model reset, however long.
    QScrollBar* bar = list_canvas()->verticalScrollBar();
    const int scrolled = bar->value();
    set_direct_colors(list_canvas(), colors.at("panel"));
    const ColorMap derived = _derived_colors();
    list_canvas()->cards()->set_look(make_card_look(derived.at("panel"), derived.at("panel_high"),
                                                    derived.at("panel_high"), colors.at("accent"),
                                                    colors.at("text"), colors.at("muted")));
    // Nothing listed in a vault that has records: the filter or the search found nothing, and the
    // hint to add a first record would be wrong.
    const bool vault_empty = vault->entries.empty();
    const QString nothing = _t(vault_empty ? "no_records" : "no_search_results");
    list_canvas()->set_empty_description(nothing);
    if (auto* title = list_canvas()->findChild<QLabel*>(QStringLiteral("empty_list_title"))) {
        title->setText(nothing);
        title->setAccessibleDescription(vault_empty ? _t("add_first_record") : QString());
    }
    if (auto* hint = list_canvas()->findChild<QLabel*>(QStringLiteral("empty_list_hint")))
        hint->setVisible(vault_empty);
    list_canvas()->records()->reset(_filtered_entries());
    // Near where it was, and with the selected record in sight.
    list_canvas()->doItemsLayout();
    bar->setValue(scrolled);
    _sync_list_selection();
}

void PasswordManagerApp::_select_entry(const std::string& entry_id) {
    // The form stays with the record being saved until the write is done.
    if (save_runner->running()) {
        _sync_list_selection();
        return;
    }
    if (!_confirm_discard_unsaved_changes()) {
        // A press has already made the pressed card current: back to the record the form shows.
        _sync_list_selection();
        return;
    }
    const PasswordEntry* record = vault->find_by_id(entry_id);
    if (!record) {
        show_warning(_t("missing_record"), _t("record_not_found"));
        _refresh_list();
        return;
    }
    selected_entry_id = entry_id;
    is_creating_new_entry = false;
    if (detail_container() && list_canvas()) {
        _render_detail_panel(record);
        _sync_list_selection();
    } else {
        _build_main_screen();
    }
}

void PasswordManagerApp::_sync_list_selection() {
    if (!list_canvas()) return;
    const RecordListModel* records = list_canvas()->records();
    const int current = list_canvas()->keyboard_row();
    const int row = selected_entry_id ? records->row_of(*selected_entry_id, current) : -1;
    if (row >= 0) {
        list_canvas()->show_row(row, !is_creating_new_entry);
    } else {
        // Nothing of the list is shown: the keyboard starts where it was, or at the top.
        const int start = current >= 0 ? current : (records->rowCount() > 0 ? 0 : -1);
        list_canvas()->show_row(start, false);
    }
}

void PasswordManagerApp::_render_category_filters() {
    if (!category_filter_frame()) return;
    // The chips are built once per screen and restyled afterwards: the arrow keys move the focus
    // to the chip they check, which must still be there when the filter has changed.
    const auto chips = category_filter_frame()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    if (chips.isEmpty()) {
        auto* row = new QHBoxLayout(category_filter_frame());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const char* value : CATEGORY_CHIPS) {
            auto* chip =
                make_button(category_filter_frame(), _category_label(value), "SecondaryWide.TButton");
            // One radio group: checked says to a screen reader what the colour says to the eye.
            expose_button_as(chip, ButtonRole::Radio);
            chip->setProperty("category", QString::fromUtf8(value));
            const std::string category = value;
            connect(chip, &QPushButton::clicked, this, [this, category] { _set_category_filter(category); });
            row->addWidget(chip);
        }
    }
    for (QPushButton* chip :
         category_filter_frame()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        const bool active = chip->property("category").toString() ==
                            QString::fromStdString(list_state_->active_category_filter);
        set_style_name(chip, active ? "PrimaryWide.TButton" : "SecondaryWide.TButton");
        chip->setChecked(active);
    }
    set_radio_tab_stop(category_filter_frame());
    _apply_main_tab_order();
}

void PasswordManagerApp::_set_category_filter(const std::string& category) {
    if (save_runner->running() || !_confirm_discard_unsaved_changes()) {
        _render_category_filters();  // the chip pressed is checked already: back to the filter in force
        return;
    }
    list_state_->active_category_filter = category;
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
    if (detail_container()) _render_detail_panel(record);
}

void PasswordManagerApp::_bind_list_scrolling(QWidget* widget) {
    // One step per wheel event whatever its size (a delta of 0 scrolls down), and the event ends
    // here: scrolling the list is not activity for the inactivity lock.
    if (!list_state_->wheel_filter)
        list_state_->wheel_filter = new EventHook(this, [this](QObject*, QEvent* event) {
            if (event->type() != QEvent::Wheel) return false;
            const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
            _on_list_mousewheel(angle.y() != 0 ? angle.y() : angle.x());
            return true;
        });
    widget->installEventFilter(list_state_->wheel_filter);
}

void PasswordManagerApp::_on_list_mousewheel(int delta) {
    if (!list_canvas()) return;
    QScrollBar* bar = list_canvas()->verticalScrollBar();
    bar->setValue(bar->value() + (delta > 0 ? -WHEEL_STEP_PX : WHEEL_STEP_PX));
}

}  // namespace kalvor
