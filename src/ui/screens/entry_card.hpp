// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/vault/vault.hpp"
#include "ui/app/widgets.hpp"

namespace kalvor {

class PasswordManagerApp;

// The style names of a card's parts, highlighted or not: the frame ("Card.TFrame" or
// "SelectedCard.TFrame"), the title ("CardTitle.TLabel"/"SelectedCardTitle.TLabel") and the second
// line ("CardMuted.TLabel"/"SelectedCardMuted.TLabel"). The icon tile never changes.
struct CardStyles {
    const char* frame;
    const char* title;
    const char* muted;
};
CardStyles card_styles(bool selected);

// Colours (by style name) and fonts every card of one render shares.
struct CardLook {
    std::map<std::string, QColor> style_colors;  // background of a frame, text of a label
    QColor tile, focus_ring;
    QFont title_font, muted_font, icon_font;
    int height = 0;      // of one card; cards stand CARD_GAP apart
    int tile_width = 0;  // the same for every card, so that the titles line up
    QColor color(const char* style) const;
};
std::shared_ptr<const CardLook> make_card_look(const std::string& card, const std::string& selected,
                                               const std::string& tile, const std::string& accent,
                                               const std::string& text, const std::string& muted);

inline constexpr int CARD_GAP = 10;

// What the list model gives for a row besides its title (Qt::DisplayRole) and its spoken name
// (Qt::AccessibleTextRole: the title and the second line).
enum RecordRole { ENTRY_ID_ROLE = Qt::UserRole + 1, INITIALS_ROLE, SUBTITLE_ROLE };

// The records the list shows, in vault order: their positions in the vault's records, taken
// while the vault is at the revision (and record count) they were set at. Nothing else is read at
// a reset, so that listing a hundred thousand records touches none of them. A row's record is
// remembered by its id once the row has been shown or asked for; when the vault's records have
// changed since the reset (a reload, a merge, a delete), a row shows and names only that record,
// found by its id, and nothing once it is gone or was never shown: never the record that took its
// place.
class RecordListModel : public QAbstractListModel {
public:
    RecordListModel(const PasswordManagerApp& app, QObject* parent);
    void reset(const std::vector<const PasswordEntry*>& entries);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The row showing the record with this id, -1 when none; `hint` is tried first.
    int row_of(const std::string& entry_id, int hint = -1) const;
    // The id of the record the row names; empty when the records changed before it was shown.
    std::string id_at(int row) const;
    // The record the row names, where the vault holds it now; null when it is gone.
    const PasswordEntry* entry_at(int row) const;

private:
    // The positions still point at the records they were taken for.
    bool current() const;
    const PasswordManagerApp& app_;
    std::vector<std::size_t> positions_;
    std::uint64_t revision_ = 0;
    std::size_t record_count_ = 0;
    // The ids of the rows shown or asked for since the reset, by row.
    mutable std::unordered_map<int, std::string> seen_ids_;
    QString untitled_, no_user_;
};

// Paints one record as a card: the card's background by its frame style, the initials tile, the
// title and the second line; a ring in the accent colour marks the current card while the list has
// the keyboard focus.
class EntryCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void set_look(std::shared_ptr<const CardLook> look) { look_ = std::move(look); }
    const CardLook* look() const { return look_.get(); }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::shared_ptr<const CardLook> look_;
};

// The record list: a view over RecordListModel that paints only the rows in sight. A press on a
// card and a keyboard move both end in `on_row_chosen`; the window decides what is selected and
// shows it with `show_row`.
class RecordListView : public QListView {
public:
    explicit RecordListView(QWidget* parent);

    std::function<void(int)> on_row_chosen;
    std::function<void()> on_delete_pressed;
    std::function<void()> on_enter_pressed;

    RecordListModel* records() const { return static_cast<RecordListModel*>(model()); }
    EntryCardDelegate* cards() const { return delegate_; }
    // Makes `row` the keyboard's row, highlighted or not, and scrolls it into view; -1 clears both.
    // The row is current (focused, for a screen reader) only while the list has the focus.
    void show_row(int row, bool highlighted);
    // The row the keyboard is on, or starts on when the focus comes to the list; -1 for none.
    int keyboard_row() const;
    // The card shown, stretched across, while the model has no rows; `description` then says to a
    // screen reader what the card says.
    void set_empty_card(QWidget* card, const QString& description);
    // What the empty list says of itself, for the next time it is empty.
    void set_empty_description(const QString& description) { empty_description_ = description; }
    QWidget* empty_card() const { return empty_card_; }
    // Where a card's box lies in the viewport (the gap below it excluded).
    QRect card_rect(int row) const;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_empty_state();
    EntryCardDelegate* delegate_;
    FocusedRowKeeper* keeper_;
    QWidget* empty_card_ = nullptr;
    QString empty_description_;
    bool by_keyboard_ = false;
    int keyboard_row_ = -1;
    bool scroll_pending_ = false;
};

// Calls a function for every event a watched object receives; returning true ends the event there.
class EventHook : public QObject {
public:
    EventHook(QObject* parent, std::function<bool(QObject*, QEvent*)> hook)
        : QObject(parent), hook_(std::move(hook)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return hook_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> hook_;
};

}  // namespace kalvor
