#include "screens/entry_card.hpp"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "app/styles.hpp"

namespace kalvor {
namespace {

constexpr int PAD_X = 14, PAD_Y = 12;           // card's inner padding
constexpr int TILE_PAD_X = 10, TILE_PAD_Y = 8;  // icon tile's inner padding
constexpr int TILE_GAP = 14;                    // space right of the icon tile
constexpr int LINE_GAP = 3;                     // space above the second line

QColor color_of(const std::string& hex) { return QColor(QString::fromStdString(hex)); }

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
    look->height = std::max(tile_height(*look), lines) + 2 * PAD_Y;
    return look;
}

EntryCard::EntryCard(QWidget* parent, std::shared_ptr<const CardLook> look, std::string entry_id,
                     QString initials, QString title, QString subtitle, bool selected,
                     std::function<void(const std::string&)> on_press)
    : QWidget(parent),
      look_(std::move(look)),
      entry_id_(std::move(entry_id)),
      initials_(std::move(initials)),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      selected_(selected),
      on_press_(std::move(on_press)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(look_->height);
}

QString EntryCard::frame_style() const {
    return selected_ ? QStringLiteral("SelectedCard.TFrame") : QStringLiteral("Card.TFrame");
}
QString EntryCard::title_style() const {
    return selected_ ? QStringLiteral("SelectedCardTitle.TLabel") : QStringLiteral("CardTitle.TLabel");
}
QString EntryCard::muted_style() const {
    return selected_ ? QStringLiteral("SelectedCardMuted.TLabel") : QStringLiteral("CardMuted.TLabel");
}

void EntryCard::set_selected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void EntryCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CardLook& look = *look_;
    p.fillRect(rect(), selected_ ? look.selected_card : look.card);

    const QFontMetrics icon_metrics(look.icon_font);
    const int tile_w = icon_metrics.horizontalAdvance(initials_) + 2 * TILE_PAD_X;
    const int tile_h = tile_height(look);
    const QRect tile(PAD_X, (height() - tile_h) / 2, tile_w, tile_h);
    p.fillRect(tile, look.tile);
    p.setFont(look.icon_font);
    p.setPen(look.icon_text);
    p.drawText(tile, Qt::AlignCenter, initials_);

    const QFontMetrics title_metrics(look.title_font), muted_metrics(look.muted_font);
    const int text_x = tile.right() + 1 + TILE_GAP;
    const int text_w = std::max(0, width() - text_x - PAD_X);
    const int lines_h = title_metrics.height() + LINE_GAP + muted_metrics.height();
    const int top = (height() - lines_h) / 2;
    p.setFont(look.title_font);
    p.setPen(look.title_text);
    p.drawText(QRect(text_x, top, text_w, title_metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               title_metrics.elidedText(title_, Qt::ElideRight, text_w));
    p.setFont(look.muted_font);
    p.setPen(look.muted_text);
    p.drawText(QRect(text_x, top + title_metrics.height() + LINE_GAP, text_w, muted_metrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, muted_metrics.elidedText(subtitle_, Qt::ElideRight, text_w));
}

void EntryCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_press_) {
        event->accept();
        // The handler may rebuild the screen and so delete this card: touch nothing afterwards.
        auto press = on_press_;
        const std::string id = entry_id_;
        press(id);
        return;
    }
    QWidget::mousePressEvent(event);
}

void ListContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->oldSize().width() == width()) return;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->resize(width(), child->height());
}

}  // namespace kalvor
