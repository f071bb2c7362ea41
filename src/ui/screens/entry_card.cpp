// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens/entry_card.hpp"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"

namespace kalvor {
namespace {

// Widths and heights in pixels. make_card_look computes a card's height from them and paint places
// the parts with the same values, so both must keep using these constants or the drawn parts no
// longer fit the computed card.
constexpr int PAD_X = 14, PAD_Y = 12;           // card's inner padding
constexpr int TILE_PAD_X = 10, TILE_PAD_Y = 8;  // icon tile's inner padding
constexpr int TILE_GAP = 14;                    // space right of the icon tile
constexpr int LINE_GAP = 3;                     // space above the second line
constexpr int FOCUS_RING = 2;                   // width of the focus ring inside the card

QColor color_of(const std::string& hex) { return QColor(QString::fromStdString(hex)); }

// Depends on the icon font alone, so make_card_look and paint arrive at the same height without
// storing it. A font 27 pixels high gives 27 + 2 * 8 = 43.
int tile_height(const CardLook& look) { return QFontMetrics(look.icon_font).height() + 2 * TILE_PAD_Y; }

// Initials are two lower-case or one upper-case character: the widest of those sets the tile.
int tile_width(const QFont& icon_font) {
    const QFontMetrics metrics(icon_font);
    int widest = 0;
    for (const char* sample : {"mm", "ww", "M", "W"})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(sample)));
    // With a widest sample of 40 pixels the tile is 40 + 2 * 10 = 60 wide.
    return widest + 2 * TILE_PAD_X;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The pointers refer to string literals, so the result may be kept for as long as needed.
CardStyles card_styles(bool selected) {
    return selected
               ? CardStyles{"SelectedCard.TFrame", "SelectedCardTitle.TLabel", "SelectedCardMuted.TLabel"}
               : CardStyles{"Card.TFrame", "CardTitle.TLabel", "CardMuted.TLabel"};
}

// A style name that is not in the map gives an invalid QColor and adds nothing to the map, which
// all cards share.
QColor CardLook::color(const char* style) const {
    const auto it = style_colors.find(style);
    return it == style_colors.end() ? QColor() : it->second;
}

std::shared_ptr<const CardLook> make_card_look(const std::string& card, const std::string& selected,
                                               const std::string& tile, const std::string& accent,
                                               const std::string& text, const std::string& muted) {
    // Filled in here while still mutable, then handed out as a pointer to const: cards sharing one
    // look cannot change it for each other.
    auto look = std::make_shared<CardLook>();
    // The two passes write different keys, one set for plain cards and one for the highlighted
    // card. Only the frame colour differs between them; title and second line keep their text
    // colours.
    for (bool highlighted : {false, true}) {
        const CardStyles styles = card_styles(highlighted);
        look->style_colors[styles.frame] = color_of(highlighted ? selected : card);
        look->style_colors[styles.title] = color_of(text);
        look->style_colors[styles.muted] = color_of(muted);
    }
    look->style_colors["IconText.TLabel"] = color_of(accent);
    look->tile = color_of(tile);
    look->focus_ring = color_of(accent);
    look->title_font = style_font("Segoe UI", 10, true);
    look->muted_font = style_font("Segoe UI", 9, false);
    look->icon_font = style_font("Segoe UI", 15, true);
    // The height of the two text lines with the gap between them. The fonts must be set before
    // this point, since the measures below are taken from them.
    const int lines =
        QFontMetrics(look->title_font).height() + LINE_GAP + QFontMetrics(look->muted_font).height();
    // The taller of the tile and the text decides. With a tile of 43 and lines of 17 + 3 + 15 =
    // 35, the card is 43 + 2 * 12 = 67 high.
    look->height = std::max(tile_height(*look), lines) + 2 * PAD_Y;
    look->tile_width = tile_width(look->icon_font);
    return look;
}

// ------------------------------------------------------------------------------------------- model

RecordListModel::RecordListModel(const PasswordManagerApp& app, QObject* parent)
    : QAbstractListModel(parent), app_(app) {}

// The pointers must point into the vault's own `entries` vector as it is now, because each is
// turned into a position by subtracting the vector's start. A pointer to a copy of a record would
// give a meaningless position.
void RecordListModel::reset(const std::vector<const PasswordEntry*>& entries) {
    beginResetModel();
    // Positions are kept instead of pointers, since a vector that grows may move its records. A
    // pointer five records after `first` is stored as 5.
    const PasswordEntry* first = app_.current_vault().entries.data();
    positions_.clear();
    positions_.reserve(entries.size());
    for (const PasswordEntry* entry : entries) positions_.push_back(static_cast<std::size_t>(entry - first));
    // Taken together with the positions: current() compares both values later to tell whether the
    // positions may still be used.
    revision_ = app_.current_vault().revision();
    record_count_ = app_.current_vault().entries.size();
    // The remembered ids belong to row numbers of the previous list, where the same row could have
    // named another record.
    seen_ids_.clear();
    untitled_ = app_._t("untitled");
    no_user_ = app_._t("no_user");
    // Sends modelReset, on which the view updates its empty state, so the positions have to be
    // complete by now.
    endResetModel();
}

// A flat list: rows hang under the invalid root index only, and a valid parent has no children.
int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

bool RecordListModel::current() const {
    // A change the vault took back restores its revision: the positions hold again.
    return app_.current_vault().revision() == revision_ &&
           app_.current_vault().entries.size() == record_count_;
}

// Reading a row while the positions hold also remembers its id, and that id is what finds the
// record after a change. Suppose row 2 showed the record at position 7 and a record before it is
// deleted: the id now leads to position 6, while position 7 would name a different record.
const PasswordEntry* RecordListModel::entry_at(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const auto& entries = app_.current_vault().entries;
    if (current()) {
        const PasswordEntry& entry = entries[positions_[static_cast<std::size_t>(row)]];
        // try_emplace leaves an id already remembered for the row as it is.
        seen_ids_.try_emplace(row, entry.id);
        return &entry;
    }
    // The records changed behind the list (it is rendered anew by whoever changed them).
    const auto seen = seen_ids_.find(row);
    // Without a remembered id there is no way to tell which record the row stood for, so it names
    // none.
    if (seen == seen_ids_.end()) return nullptr;
    const auto now = app_.current_vault().find_index_by_id(seen->second);
    return now ? &entries[*now] : nullptr;
}

// Can return an id where entry_at gives null: the id of a record that was seen and has since gone
// is still known.
std::string RecordListModel::id_at(int row) const {
    if (const PasswordEntry* entry = entry_at(row)) return entry->id;
    const auto seen = seen_ids_.find(row);
    return seen == seen_ids_.end() ? std::string() : seen->second;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Answered before the record is looked up, so a row whose record is gone still gives its
    // remembered id while the other roles give nothing.
    if (role == ENTRY_ID_ROLE) return q(id_at(index.row()));
    const PasswordEntry* found = entry_at(index.row());
    if (!found) return {};
    const PasswordEntry& entry = *found;
    const auto title = [&] { return entry.title.empty() ? untitled_ : q(entry.title); };
    // The user name comes first, then the address, then the placeholder text: a record with only
    // an address shows the address.
    const auto subtitle = [&] {
        const std::string& second = !entry.username.empty() ? entry.username : entry.url;
        return second.empty() ? no_user_ : q(second);
    };
    switch (role) {
        case Qt::DisplayRole:
            return title();
        case Qt::AccessibleTextRole:
            return title() + QStringLiteral(", ") + subtitle();
        case SUBTITLE_ROLE:
            return subtitle();
        case INITIALS_ROLE:
            return app_._entry_icon(entry);
        default:
            return {};
    }
}

// While the positions hold, all rows can be searched. After a change only rows with a remembered
// id can match, and only if their record still exists.
int RecordListModel::row_of(const std::string& entry_id, int hint) const {
    if (!current()) {
        // entry_at adds no ids while current() is false, so the map is not altered during this
        // loop.
        for (const auto& [row, id] : seen_ids_)
            if (id == entry_id && entry_at(row)) return row;
        return -1;
    }
    const auto& entries = app_.current_vault().entries;
    // Compares through the positions directly and not through entry_at, so a search does not fill
    // `seen_ids_` with every row it passes. The range check also covers a hint beyond the end.
    const auto is_it = [&](std::size_t row) {
        return row < positions_.size() && entries[positions_[row]].id == entry_id;
    };
    // The sign is tested before the cast, as -1 would become a huge unsigned number. A right hint
    // spares the scan over all rows.
    if (hint >= 0 && is_it(static_cast<std::size_t>(hint))) return hint;
    for (std::size_t row = 0; row < positions_.size(); ++row)
        if (is_it(row)) return static_cast<int>(row);
    return -1;
}

// ---------------------------------------------------------------------------------------- delegate

QSize EntryCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The row includes the gap below the card: a card of 67 makes a row of 77. Without a look the
    // row is still one pixel high.
    return QSize(1, look_ ? look_->height + CARD_GAP : 1);
}

void EntryCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    if (!look_) return;
    const CardLook& look = *look_;
    const CardStyles styles = card_styles(option.state & QStyle::State_Selected);
    // Uses the card's height and not that of the row, which leaves the gap below unpainted.
    const QRect box(option.rect.left(), option.rect.top(), option.rect.width(), look.height);
    // The painter is shared with the rows painted after this one; restore() at the end takes back
    // the font, pen and brush set here.
    p->save();
    p->fillRect(box, look.color(styles.frame));

    const int tile_h = tile_height(look);
    const QRect tile(box.left() + PAD_X, box.top() + (box.height() - tile_h) / 2, look.tile_width, tile_h);
    p->fillRect(tile, look.tile);
    p->setFont(look.icon_font);
    p->setPen(look.color("IconText.TLabel"));
    p->drawText(tile, Qt::AlignCenter, index.data(INITIALS_ROLE).toString());

    const QFontMetrics title_metrics(look.title_font), muted_metrics(look.muted_font);
    // QRect::right() is left + width - 1, hence the + 1 here and below. In a box from 0 to 299
    // with a tile 60 wide, the tile ends at 73, the text starts at 88 and is 300 - 88 - 14 = 198
    // wide.
    const int text_x = tile.right() + 1 + TILE_GAP;
    // A very narrow list would give a negative width; it is held at 0.
    const int text_w = std::max(0, box.right() + 1 - text_x - PAD_X);
    const int lines_h = title_metrics.height() + LINE_GAP + muted_metrics.height();
    const int top = box.top() + (box.height() - lines_h) / 2;
    p->setFont(look.title_font);
    p->setPen(look.color(styles.title));
    p->drawText(QRect(text_x, top, text_w, title_metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                title_metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text_w));
    p->setFont(look.muted_font);
    p->setPen(look.color(styles.muted));
    p->drawText(QRect(text_x, top + title_metrics.height() + LINE_GAP, text_w, muted_metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                muted_metrics.elidedText(index.data(SUBTITLE_ROLE).toString(), Qt::ElideRight, text_w));

    if (option.state & QStyle::State_HasFocus) {
        // A pen draws half its width on either side of the line. Moving the rectangle in by
        // FOCUS_RING / 2, here 1 pixel, keeps the whole ring inside the card, and the miter join
        // keeps its corners square.
        QPen pen(look.focus_ring, FOCUS_RING);
        pen.setJoinStyle(Qt::MiterJoin);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawRect(
            QRectF(box).adjusted(FOCUS_RING / 2.0, FOCUS_RING / 2.0, -FOCUS_RING / 2.0, -FOCUS_RING / 2.0));
    }
    p->restore();
}

// -------------------------------------------------------------------------------------------- view

RecordListView::RecordListView(QWidget* parent)
    : QListView(parent), delegate_(new EntryCardDelegate(this)), keeper_(new FocusedRowKeeper(this)) {
    // The view does not take ownership of a delegate set this way; this one is deleted with the
    // view because it is the view's child.
    setItemDelegate(delegate_);
    setUniformItemSizes(true);  // one size query for all rows, whatever their number
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the viewport's width, and so the cards' width,
    // independent of the number of records.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
}

// visualRect gives the whole row with its gap, so the height is replaced by the card's. With no
// model, no look or a row out of range the result is an empty rectangle, which contains no point.
QRect RecordListView::card_rect(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount() || !delegate_->look()) return {};
    const QRect rect = visualRect(model()->index(row, 0));
    return QRect(rect.left(), rect.top(), rect.width(), delegate_->look()->height);
}

// Not to be confused with `keyboard_row_`, which only holds the row reached during a single key
// press.
int RecordListView::keyboard_row() const { return keeper_->row(); }

void RecordListView::set_empty_card(QWidget* card, const QString& description) {
    empty_card_ = card;
    empty_description_ = description;
    // setParent hides the widget; update_empty_state below shows it again if the list is empty.
    card->setParent(viewport());
    // The model must already be set on the view. The unique connection keeps a second call from
    // adding another update for each reset.
    connect(model(), &QAbstractItemModel::modelReset, this, &RecordListView::update_empty_state,
            Qt::UniqueConnection);
    update_empty_state();
}

void RecordListView::update_empty_state() {
    const bool empty = model()->rowCount() == 0;
    // An empty list is no Tab stop: there is nothing in it to act on.
    setFocusPolicy(empty ? Qt::NoFocus : Qt::StrongFocus);
    setAccessibleDescription(empty ? empty_description_ : QString());
    if (!empty_card_) return;
    empty_card_->setVisible(empty);
    // What of the card takes the focus stands in the list's place in the Tab order.
    for (QWidget* part : empty_card_->findChildren<QWidget*>())
        if (empty && part->focusPolicy() != Qt::NoFocus) {
            // Only the first part that accepts focus is placed after the list; the loop ends
            // there.
            QWidget::setTabOrder(this, part);
            break;
        }
    empty_card_->setGeometry(0, 0, std::max(1, viewport()->width()), empty_card_->sizeHint().height());
}

void RecordListView::show_row(int row, bool highlighted) {
    const QModelIndex index = row >= 0 ? model()->index(row, 0) : QModelIndex();
    // Set for -1 as well, and before the early return below, so that keyboard_row() and the
    // delayed scroll in resizeEvent see the new row.
    keeper_->set_row(row);
    if (!highlighted)
        selectionModel()->clearSelection();
    else if (!selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    if (!index.isValid()) return;
    scrollTo(index);
    // A view not shown yet does not know its height: it scrolls again once it does.
    scroll_pending_ = !isVisible();
}

QItemSelectionModel::SelectionFlags RecordListView::selectionCommand(const QModelIndex& index,
                                                                     const QEvent*) const {
    // The current row is the highlighted one whenever the list itself moves it.
    return index.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate;
}

void RecordListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Changes made by a mouse press or by other code are not recorded, so they are not reported as
    // a keyboard choice.
    if (by_keyboard_ && current.isValid()) keyboard_row_ = current.row();
}

void RecordListView::keyPressEvent(QKeyEvent* event) {
    // The Enter key of the number pad arrives with KeypadModifier. With Ctrl, Shift or Alt held,
    // these keys go on to the code below.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
            case Qt::Key_Delete:
                if (on_delete_pressed) on_delete_pressed();
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (on_enter_pressed) on_enter_pressed();
                return;
            default:
                break;
        }
    }
    if (event->matches(QKeySequence::Copy)) {  // the window copies the password instead
        // An ignored key event goes on to the parent widget. The base class would otherwise put
        // the current row's text on the clipboard.
        event->ignore();
        return;
    }
    // Qt moves the current row (arrows, pages, Home, End, typing a title's start); the window is
    // told once Qt is done with the key, since choosing a record may render the list anew.
    by_keyboard_ = true;
    // Stays -1 if the key does not move the current row, for instance Up on the first card, and
    // then nothing is reported.
    keyboard_row_ = -1;
    QListView::keyPressEvent(event);
    by_keyboard_ = false;
    const int row = keyboard_row_;
    keyboard_row_ = -1;
    if (row >= 0 && on_row_chosen) {
        // A copy is called, because the handler may replace `on_row_chosen` or delete the view,
        // which would destroy the function while it runs.
        auto chosen = on_row_chosen;
        chosen(row);
    }
}

void RecordListView::mousePressEvent(QMouseEvent* event) {
    // A press of the primary button anywhere on a card chooses it, also the card already chosen;
    // the gap between cards is no card.
    event->accept();
    if (event->button() != Qt::LeftButton || !on_row_chosen) return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // indexAt also finds a row for a point in its gap. In a row of 77 with a card of 67, a press
    // 70 pixels down is dropped here.
    if (!index.isValid() || !card_rect(index.row()).contains(at)) return;
    // Current at once, as a key makes it; the window then shows what it chose.
    if (index != currentIndex()) setCurrentIndex(index);
    // The handler may rebuild the screen and so delete this view: touch nothing afterwards.
    auto chosen = on_row_chosen;
    chosen(index.row());
}

// Dragging, releasing and double clicks select nothing: a card is chosen on the press alone.
void RecordListView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void RecordListView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
// Qt delivers the second press of a double click as this event instead of a press, so it is passed
// on to count as one.
void RecordListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void RecordListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (empty_card_)
        empty_card_->setGeometry(0, 0, std::max(1, viewport()->width()), empty_card_->sizeHint().height());
    // Only a change of height fulfils the pending scroll; a change of width alone leaves it
    // waiting.
    if (scroll_pending_ && event->oldSize().height() != event->size().height()) {
        scroll_pending_ = false;
        // Runs once control is back in the event loop, after this resize has been handled. With
        // `this` as context the call is dropped if the view is deleted first, and the row is read
        // only then, so a later show_row is respected.
        QTimer::singleShot(0, this, [this] {
            if (keyboard_row() >= 0) scrollTo(model()->index(keyboard_row(), 0));
        });
    }
}

}  // namespace kalvor
