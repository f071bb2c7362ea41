#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace kalvor {

// Colours and fonts every card of one render shares.
struct CardLook {
    QColor card, selected_card, tile, icon_text, title_text, muted_text;
    QFont title_font, muted_font, icon_font;
    int height = 0;  // of one card; cards stand 10 px apart
};
std::shared_ptr<const CardLook> make_card_look(const std::string& card, const std::string& selected,
                                               const std::string& tile, const std::string& accent,
                                               const std::string& text, const std::string& muted);

inline constexpr int CARD_GAP = 10;

// One record of the list, drawn by itself: a thousand of these cost what a thousand plain
// widgets cost, where a card built from nested frames and labels grows with the square of the
// list. Its parts keep the style names they would carry as widgets, so that a selection
// change is a restyle of the two cards concerned.
class EntryCard : public QWidget {
public:
    EntryCard(QWidget* parent, std::shared_ptr<const CardLook> look, std::string entry_id, QString initials,
              QString title, QString subtitle, bool selected,
              std::function<void(const std::string&)> on_press);

    const std::string& entry_id() const { return entry_id_; }
    bool is_selected() const { return selected_; }
    // "Card.TFrame" or "SelectedCard.TFrame"; the title and second line follow with
    // "CardTitle.TLabel"/"SelectedCardTitle.TLabel" and "CardMuted.TLabel"/"SelectedCardMuted.TLabel".
    QString frame_style() const;
    QString title_style() const;
    QString muted_style() const;
    const QString& initials() const { return initials_; }
    const QString& title_text() const { return title_; }
    const QString& subtitle_text() const { return subtitle_; }
    void set_selected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<const CardLook> look_;
    std::string entry_id_;
    QString initials_, title_, subtitle_;
    bool selected_;
    std::function<void(const std::string&)> on_press_;
};

// The frame that hosts the cards inside the list's scroll area: its children always take its width.
class ListContainer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override;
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
