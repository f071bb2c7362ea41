#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class QResizeEvent;

namespace kalvor {

// Colours and fonts every card of one render shares.
struct CardLook {
    QColor card, selected_card, tile, icon_text, title_text, muted_text;
    QFont title_font, muted_font, icon_font;
    int height = 0;  // of one card; cards stand CARD_GAP apart
};
std::shared_ptr<const CardLook> make_card_look(const std::string& card, const std::string& selected,
                                               const std::string& tile, const std::string& accent,
                                               const std::string& text, const std::string& muted);

inline constexpr int CARD_GAP = 10;

// One record of the list. Cards are no widgets of their own: the list draws them, so that ten
// thousand records cost ten thousand small structs, not ten thousand widgets to create, lay out,
// hide and delete. Its parts keep the style names they would carry as widgets, so that a
// selection change restyles the two cards concerned and nothing else.
struct EntryCard {
    std::string entry_id;
    QString initials, title, subtitle;
    bool selected = false;
    int row = 0;

    bool is_selected() const { return selected; }
    // "Card.TFrame" or "SelectedCard.TFrame"; the title and second line follow with
    // "CardTitle.TLabel"/"SelectedCardTitle.TLabel" and "CardMuted.TLabel"/"SelectedCardMuted.TLabel".
    QString frame_style() const;
    QString title_style() const;
    QString muted_style() const;
};

// The frame inside the list's scroll area that holds and draws the cards, one per row, top to
// bottom; its other children (the empty-state card) always take its width.
class ListContainer : public QWidget {
public:
    explicit ListContainer(QWidget* parent = nullptr);

    // Called with a card's record id when the primary button is pressed anywhere on the card.
    std::function<void(const std::string&)> on_card_pressed;

    void set_look(std::shared_ptr<const CardLook> look) { look_ = std::move(look); }
    const CardLook* look() const { return look_.get(); }
    void clear_cards();
    EntryCard* add_card(std::string entry_id, QString initials, QString title, QString subtitle,
                        bool selected);
    void set_selected(EntryCard* card, bool selected);
    int card_count() const { return static_cast<int>(cards_.size()); }
    // The height the cards drawn so far take, each with its gap below.
    int cards_height() const;
    QRect card_rect(const EntryCard& card) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paint_card(QPainter& painter, const EntryCard& card) const;
    std::shared_ptr<const CardLook> look_;
    std::deque<EntryCard> cards_;  // a deque: adding a card never moves the others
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
