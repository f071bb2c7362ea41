/*
 * Places, paints and hit-tests the cards by arithmetic: a card's top is its row times a fixed
 * pitch, the look's height plus CARD_GAP. make_card_look derives that height from the fonts, and
 * painting, repaint rectangles and mouse presses rely on it, so they agree on where a card is.
 * Without a look the cards have no height, only the background is drawn and presses go to the base
 * class. Changes to the cards merely mark areas for repainting; the drawing follows in paintEvent.
 */
#include "screens/entry_card.hpp"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>

#include "app/styles.hpp"

namespace kalvor {
namespace {

constexpr int PAD_X = 14, PAD_Y = 12;           // card's inner padding
constexpr int TILE_PAD_X = 10, TILE_PAD_Y = 8;  // icon tile's inner padding
constexpr int TILE_GAP = 14;                    // space right of the icon tile
constexpr int LINE_GAP = 3;                     // space above the second line

QColor color_of(const std::string& hex) { return QColor(QString::fromStdString(hex)); }

// Used both for the card's height and for drawing, so that the tile fits the card.
int tile_height(const CardLook& look) { return QFontMetrics(look.icon_font).height() + 2 * TILE_PAD_Y; }

}  // namespace

std::shared_ptr<const CardLook> make_card_look(const std::string& card, const std::string& selected,
                                               const std::string& tile, const std::string& accent,
                                               const std::string& text, const std::string& muted) {
    auto look = std::make_shared<CardLook>();
    look->card = color_of(card);
    look->selected_card = color_of(selected);
    look->tile = color_of(tile);
    look->icon_text = color_of(accent);
    look->title_text = color_of(text);
    look->muted_text = color_of(muted);
    look->title_font = style_font("Segoe UI", 10, true);
    look->muted_font = style_font("Segoe UI", 9, false);
    look->icon_font = style_font("Segoe UI", 15, true);
    const int lines =
        QFontMetrics(look->title_font).height() + LINE_GAP + QFontMetrics(look->muted_font).height();
    // The taller of tile and text decides. With line heights of 28 for the icon, 18 for the title
    // and 15 for the second line, the tile needs 28 + 16 = 44 and the text 18 + 3 + 15 = 36, so a
    // card is 44 + 24 = 68 high.
    look->height = std::max(tile_height(*look), lines) + 2 * PAD_Y;
    return look;
}

QString EntryCard::frame_style() const {
    return selected ? QStringLiteral("SelectedCard.TFrame") : QStringLiteral("Card.TFrame");
}
QString EntryCard::title_style() const {
    return selected ? QStringLiteral("SelectedCardTitle.TLabel") : QStringLiteral("CardTitle.TLabel");
}
QString EntryCard::muted_style() const {
    return selected ? QStringLiteral("SelectedCardMuted.TLabel") : QStringLiteral("CardMuted.TLabel");
}

ListContainer::ListContainer(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void ListContainer::clear_cards() {
    // Pointers returned by add_card are invalid from here on.
    cards_.clear();
    update();
}

EntryCard* ListContainer::add_card(std::string entry_id, QString initials, QString title, QString subtitle,
                                   bool selected) {
    // The size is read before the card is added, so it is the new card's own row, starting at 0.
    // The returned pointer stays valid until clear_cards.
    cards_.push_back(EntryCard{std::move(entry_id), std::move(initials), std::move(title),
                               std::move(subtitle), selected, static_cast<int>(cards_.size())});
    update(card_rect(cards_.back()));
    return &cards_.back();
}

void ListContainer::set_selected(EntryCard* card, bool selected) {
    // An unchanged state causes no repaint. Other cards are not deselected here; the caller does
    // that.
    if (card->selected == selected) return;
    card->selected = selected;
    update(card_rect(*card));
}

// The gap below the last card counts too: three cards of 68 with gaps of 10 take 234.
int ListContainer::cards_height() const { return look_ ? card_count() * (look_->height + CARD_GAP) : 0; }

QRect ListContainer::card_rect(const EntryCard& card) const {
    return look_ ? QRect(0, card.row * (look_->height + CARD_GAP), width(), look_->height) : QRect();
}

void ListContainer::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The frame's own background, from its named style.
    QStyleOption option;
    option.initFrom(this);
    // Drawn before the early return, so that an empty list has its background as well.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (!look_ || cards_.empty()) return;
    const int pitch = look_->height + CARD_GAP;
    // Only rows touching the exposed area are painted. With a pitch of 78, an area from 100 to 300
    // gives rows 1 to 3; an area below the last card leaves first above last and paints none.
    const int first = std::max(0, event->rect().top() / pitch);
    const int last = std::min(card_count() - 1, event->rect().bottom() / pitch);
    for (int row = first; row <= last; ++row) paint_card(painter, cards_[static_cast<std::size_t>(row)]);
}

void ListContainer::paint_card(QPainter& p, const EntryCard& card) const {
    const CardLook& look = *look_;
    const QRect box = card_rect(card);
    p.fillRect(box, card.selected ? look.selected_card : look.card);

    const QFontMetrics icon_metrics(look.icon_font);
    // The tile is as wide as its initials need, so the text beside it starts at a different x from
    // card to card.
    const int tile_w = icon_metrics.horizontalAdvance(card.initials) + 2 * TILE_PAD_X;
    const int tile_h = tile_height(look);
    const QRect tile(box.left() + PAD_X, box.top() + (box.height() - tile_h) / 2, tile_w, tile_h);
    p.fillRect(tile, look.tile);
    p.setFont(look.icon_font);
    p.setPen(look.icon_text);
    p.drawText(tile, Qt::AlignCenter, card.initials);

    const QFontMetrics title_metrics(look.title_font), muted_metrics(look.muted_font);
    // QRect::right() is the last pixel inside, hence the + 1. In a list 300 wide, a tile of 40
    // ends at 53, the text starts at 68 and has 300 - 68 - 14 = 218 left.
    const int text_x = tile.right() + 1 + TILE_GAP;
    // A very narrow list would give a negative width, so it stops at 0.
    const int text_w = std::max(0, box.right() + 1 - text_x - PAD_X);
    const int lines_h = title_metrics.height() + LINE_GAP + muted_metrics.height();
    const int top = box.top() + (box.height() - lines_h) / 2;
    p.setFont(look.title_font);
    p.setPen(look.title_text);
    p.drawText(QRect(text_x, top, text_w, title_metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               title_metrics.elidedText(card.title, Qt::ElideRight, text_w));
    p.setFont(look.muted_font);
    p.setPen(look.muted_text);
    p.drawText(QRect(text_x, top + title_metrics.height() + LINE_GAP, text_w, muted_metrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               muted_metrics.elidedText(card.subtitle, Qt::ElideRight, text_w));
}

void ListContainer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && look_ && on_card_pressed) {
        const int y = event->position().toPoint().y();
        const int pitch = look_->height + CARD_GAP;
        const int row = y / pitch;
        // The remainder tells card from gap: with a pitch of 78 and a height of 68, y = 150 is row
        // 1 with remainder 72, so it hits the gap. The test for y >= 0 is needed because division
        // rounds towards zero and would put -5 in row 0.
        if (y >= 0 && row < card_count() && y % pitch < look_->height) {
            event->accept();
            // The handler may rebuild the screen and so delete this list: touch nothing afterwards.
            const std::string id = cards_[static_cast<std::size_t>(row)].entry_id;
            // A copy, because the stored function would be destroyed while still running if the
            // handler deleted the list.
            auto press = on_card_pressed;
            press(id);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void ListContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The children follow only the width, so a change of height alone needs no work.
    if (event->oldSize().width() == width()) return;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->resize(width(), child->height());
}

}  // namespace kalvor
