// SPDX-License-Identifier: GPL-3.0-or-later
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "ui/app/styles.hpp"
#include "ui/screens/entry_card.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

// The number in a title is also the record's index, so entries[70] is "Site 70" with the password
// "pw70". The tests rely on this when they compare titles with positions.
std::vector<PasswordEntry> numbered(int count, const char* category = CATEGORY_PERSONAL) {
    std::vector<PasswordEntry> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back("Site " + std::to_string(i), "user" + std::to_string(i), "pw" + std::to_string(i),
                         "https://site" + std::to_string(i) + ".example", "", category);
    return out;
}

// The text must match in full, so "Uložit" does not find "Uložit změny". Hidden buttons are passed
// over, and nullptr means there is none, which tests also use to prove a button's absence.
QPushButton* button_with_text(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
}

}  // namespace

// Opens the window on a given set of records and reads the list through its model, selection and
// geometry. open() comes first in each test, as the helpers reach into the window it starts; they
// speak in rows of the shown list, which match the vault's indices only while no filter or search
// is active.
class RecordsTest : public WindowTest {
protected:
    // The vault file has to exist before the window starts, and the login then unlocks it.
    void open(const std::vector<PasswordEntry>& entries) {
        make_vault(entries);
        start();
        login();
    }
    int cards() const { return list_rows(); }
    // A press of the primary button on a card, where a person would click: on its title.
    void press_card(int row) {
        // The press alone chooses the card; no release is sent. card_rect is in the viewport's
        // coordinates, so the event goes to the viewport and not to the list itself.
        QTest::mousePress(app->list_canvas()->viewport(), Qt::LeftButton, {},
                          app->list_canvas()->card_rect(row).topLeft() + QPoint(80, 12));
        pump();
    }
    // The row showing a record, -1 when the list does not show it.
    int card(const std::string& id) const { return app->list_canvas()->records()->row_of(id); }
    QModelIndex index(int row) const { return app->list_canvas()->model()->index(row, 0); }
    bool is_selected(int row) const { return app->list_canvas()->selectionModel()->isSelected(index(row)); }
    // The whole card must lie inside the viewport; one cut off at an edge is not in sight.
    bool in_sight(int row) const {
        return app->list_canvas()->viewport()->rect().contains(app->list_canvas()->card_rect(row));
    }
};

TEST_F(RecordsTest, FilterBySearchAndCategory) {
    // The arguments are title, user name, password, URL, note and category. The expected titles
    // below follow this order, since filtering keeps the vault's order.
    std::vector<PasswordEntry> entries = {
        PasswordEntry("Banka", "jan@example.cz", "TopSecret", "https://banka.cz", "účet", CATEGORY_WORK),
        PasswordEntry("Pošta", "jan", "x", "", "poznámka", CATEGORY_PERSONAL),
        PasswordEntry("ŽELVA", "", "y", "", "", CATEGORY_FAVORITE),
        PasswordEntry("\u212Aelvin", "", "z", "", "", CATEGORY_FAVORITE),  // KELVIN SIGN lower-cases to "k"
        PasswordEntry("ΟΔΟΣ", "", "w", "", "", CATEGORY_PERSONAL),  // final capital sigma lower-cases to "ς"
    };
    open(entries);
    struct Case {
        const char* filter;
        const char* search;
        std::vector<std::string> titles;
    } cases[] = {
        {"Vše", "", {"Banka", "Pošta", "ŽELVA", "\u212Aelvin", "ΟΔΟΣ"}},
        {"Vše", "οδος", {"ΟΔΟΣ"}},
        {"Vše", "ΟΔΟΣ", {"ΟΔΟΣ"}},
        {"Vše", "οδοσ", {}},  // a medial sigma at the end is not what Unicode makes of "Σ" there
        {"Vše", "kelvin", {"\u212Aelvin"}},
        {"Vše", "  BANKA ", {"Banka"}},
        {"Vše", "želva", {"ŽELVA"}},
        {"Vše", "zelva", {"ŽELVA"}},       // typed without accents, found with them
        {"Vše", "topsecret", {}},          // the password is never searched
        {"Vše", "banka jan@", {"Banka"}},  // the end of a title, a space, the start of the user name
        {"Vše", "Poznámka", {"Pošta"}},
        {"Vše", "https://banka", {"Banka"}},  // found in the URL alone
        {"Práce", "", {"Banka"}},
        {"Práce", "pošta", {}},
        {"Osobní", "", {"Pošta", "ΟΔΟΣ"}},
        {"Oblíbené", "", {"ŽELVA", "\u212Aelvin"}},
    };
    // The filter and the search are written straight into the state and _filtered_entries is asked
    // directly, so no case waits for the debounce. Both conditions must hold: "pošta" under
    // "Práce" finds nothing, as that record is personal.
    for (const auto& c : cases) {
        fields_of(*app).active_category_filter = c.filter;
        fields_of(*app).search_var->set(QString::fromUtf8(c.search));
        std::vector<std::string> titles;
        for (const auto* e : app->_filtered_entries()) titles.push_back(e->title);
        EXPECT_EQ(titles, c.titles) << c.filter << " / " << c.search;
    }
}

TEST_F(RecordsTest, TheWholeListIsOneRenderAndASearchRendersOnceAfterTheDebounce) {
    open(numbered(100));
    app->_refresh_list();
    EXPECT_EQ(cards(), 100) << "no batches: the view paints the rows in sight";
    // From one card's top to the next is the card's height plus the gap, so row 99 starts 99
    // pitches below row 0. QRect's bottom() is the last row of pixels inside the card, 49 for a
    // card of height 50 at 0, hence the further - 1 in the check of the gap.
    const int pitch = app->list_canvas()->cards()->look()->height + CARD_GAP;
    EXPECT_EQ(app->list_canvas()->card_rect(99).top() - app->list_canvas()->card_rect(0).top(), 99 * pitch);
    EXPECT_EQ(app->list_canvas()->card_rect(1).top() - app->list_canvas()->card_rect(0).bottom() - 1,
              CARD_GAP);

    // Writing the search only starts the timer; the list keeps its 100 rows until the job has run.
    fields_of(*app).search_var->set("site 1");
    EXPECT_TRUE(fields_of(*app).search_refresh_job.isActive());
    EXPECT_EQ(cards(), 100) << "nothing is rendered before the debounce ends";
    EXPECT_TRUE(pump_until([&] { return !fields_of(*app).search_refresh_job.isActive(); }));
    EXPECT_EQ(cards(), 11);  // Site 1, Site 10..19
}

TEST_F(RecordsTest, TheSelectedRecordIsShownAfterAFilterChangeAndADeletion) {
    auto entries = numbered(80);
    // Two records far down get the other category. Under that filter record 70 moves from row 70
    // to row 0, and back to 70 when all are shown, so its selection has to follow the record and
    // not the row.
    entries[70].category = CATEGORY_WORK;
    entries[75].category = CATEGORY_WORK;
    open(entries);
    pump(20);
    // A reference to the vault's own vector, not a copy: it shows the present records, and indices
    // shift after a deletion.
    const auto& e = fields_of(*app).vault->entries;
    app->_select_entry(e[70].id);
    EXPECT_TRUE(is_selected(70));
    EXPECT_FALSE(is_selected(0));
    EXPECT_TRUE(in_sight(70)) << "a record chosen far down is scrolled into view";
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 70");

    // Scrolled away first, so that only the filter change can bring row 70 back into sight.
    app->list_canvas()->verticalScrollBar()->setValue(0);
    app->_set_category_filter(CATEGORY_WORK);
    app->_set_category_filter(CATEGORY_ALL);
    EXPECT_TRUE(is_selected(70));
    EXPECT_TRUE(in_sight(70)) << "after a filter change";

    app->list_canvas()->verticalScrollBar()->setValue(0);
    // The answer is queued before the deletion is asked for, because _delete_selected_entry
    // returns only once its question is answered; the timer fires inside the dialog's own event
    // loop.
    QTimer::singleShot(20, [] { answer_yes(QApplication::activeModalWidget()); });
    app->_select_entry(e[75].id);
    app->list_canvas()->verticalScrollBar()->setValue(0);
    app->_delete_selected_entry();
    ASSERT_EQ(fields_of(*app).vault->entries.size(), 79u);
    EXPECT_TRUE(is_selected(0)) << "the first record is chosen after a deletion";
    EXPECT_TRUE(in_sight(0));
}

TEST_F(RecordsTest, EmptyStateAndCardTexts) {
    // Each record takes another path: a title of one letter with a URL but no user name, a title
    // of spaces with neither, a complete one, and an empty title.
    open({PasswordEntry("X", "", "p", "https://x.cz"), PasswordEntry("  ", "", "p"),
          PasswordEntry("ABC", "me", "p", "https://abc"), PasswordEntry("", "me", "p")});
    ASSERT_EQ(cards(), 4);
    EXPECT_FALSE(app->list_canvas()->empty_card()->isVisibleTo(app->list_canvas()));
    // The second line is the user name, else the URL, else "Bez uživatele". The initials of "ABC"
    // are its first two letters in lower case, the single "X" stays as it is, and a blank title
    // gives "#".
    const auto text = [&](int row, int role) { return index(row).data(role).toString(); };
    EXPECT_EQ(text(0, INITIALS_ROLE), "X");
    EXPECT_EQ(text(0, SUBTITLE_ROLE), "https://x.cz");
    EXPECT_EQ(text(1, INITIALS_ROLE), "#");
    EXPECT_EQ(text(1, Qt::DisplayRole), "  ") << "a title that is not empty is shown as stored";
    EXPECT_EQ(text(1, SUBTITLE_ROLE), "Bez uživatele");
    EXPECT_EQ(text(2, INITIALS_ROLE), "ab");
    EXPECT_EQ(text(2, SUBTITLE_ROLE), "me");
    EXPECT_EQ(text(3, Qt::DisplayRole), "Bez názvu") << "an empty title";
    EXPECT_EQ(text(3, INITIALS_ROLE), "#");

    fields_of(*app).search_var->set("nothing matches");
    // The list still shows the old rows until the job has run, so the checks below make sense only
    // after it; a timeout ends the test here.
    ASSERT_TRUE(pump_until([&] { return !fields_of(*app).search_refresh_job.isActive(); }));
    EXPECT_EQ(cards(), 0);
    QWidget* empty = app->list_canvas()->empty_card();
    EXPECT_TRUE(empty->isVisibleTo(app->list_canvas()));
    EXPECT_EQ(empty->width(), app->list_canvas()->viewport()->width()) << "stretched across";
    QStringList texts;
    for (auto* l : empty->findChildren<QLabel*>()) texts << l->text();
    // The vault has records: the search found nothing, and adding a first record is no advice.
    EXPECT_TRUE(texts.contains("Nic nenalezeno")) << texts.join(" | ").toStdString();
    EXPECT_EQ(app->list_canvas()->accessibleDescription(), "Nic nenalezeno") << "what a screen reader hears";
    // The advice may exist as a label as long as it is hidden, so the text and the visibility are
    // tested together.
    for (auto* l : empty->findChildren<QLabel*>())
        EXPECT_FALSE(l->text() == "Přidejte první heslo tlačítkem +." && l->isVisibleTo(empty));
    EXPECT_EQ(app->list_canvas()->focusPolicy(), Qt::NoFocus) << "an empty list is no Tab stop";
}

// An empty vault says so and how to add the first record.
TEST_F(RecordsTest, AnEmptyVaultSuggestsTheFirstRecord) {
    open({});
    QWidget* empty = app->list_canvas()->empty_card();
    ASSERT_TRUE(empty->isVisibleTo(app->list_canvas()));
    // Hidden labels are left out, so the comparison below also proves that "Nic nenalezeno" is not
    // shown for a vault without records.
    QStringList visible;
    for (auto* l : empty->findChildren<QLabel*>())
        if (l->isVisibleTo(empty)) visible << l->text();
    EXPECT_EQ(visible, (QStringList{"Žádné záznamy", "Přidejte první heslo tlačítkem +."}));
    EXPECT_EQ(app->list_canvas()->accessibleDescription(), "Žádné záznamy");
}

// The card's look: the tile has one width for every record, so the titles line up, and a
// highlighted card differs from the others by its background alone.
TEST_F(RecordsTest, CardsShareOneTileWidthAndTheSelectionStyle) {
    // Initials of very different widths, two narrow letters, two wide ones and a single one: a
    // tile sized by its text would end at another x in each row.
    open({PasswordEntry("ii", "", "p"), PasswordEntry("mm", "", "p"), PasswordEntry("W", "", "p")});
    app->_new_entry();  // no card highlighted: a highlighted card has the tile's colour
    pump(20);
    // The checks read the drawn pixels, so they cover what the list paints and not just what its
    // style tables say.
    QImage shot = app->list_canvas()->viewport()->grab().toImage();
    const CardLook& look = *app->list_canvas()->cards()->look();
    const QColor tile = look.tile;
    // The tile's right edge, along a line through its padding above the initials.
    const int tile_height = QFontMetrics(look.icon_font).height() + 16;
    std::vector<int> edges;
    for (int row = 0; row < 3; ++row) {
        const QRect card = app->list_canvas()->card_rect(row);
        // The tile is centred in the card's height, and the line runs 3 px below its top. With a
        // card 64 high and a font height of 20 the tile is 36 high, starts at 14, and the line is
        // at 17, above the letters, which would otherwise break the run of tile colour.
        const int y = card.top() + (card.height() - tile_height) / 2 + 3;
        int x = card.left() + 14;
        // The walk has to start on the tile; from any other colour it would stop at once and the
        // three edges would agree without meaning anything.
        ASSERT_EQ(shot.pixelColor(x, y), tile);
        while (x < card.right() && shot.pixelColor(x + 1, y) == tile) ++x;
        // The last pixel in the tile's colour. The cards share their left edge, so equal edges
        // mean equal widths.
        edges.push_back(x);
    }
    EXPECT_EQ(edges[0], edges[1]);
    EXPECT_EQ(edges[1], edges[2]);
    EXPECT_EQ(card_styles(true).frame, std::string("SelectedCard.TFrame"));
    app->_select_entry(fields_of(*app).vault->entries[0].id);
    pump();
    shot = app->list_canvas()->viewport()->grab().toImage();
    const QRect first = app->list_canvas()->card_rect(0), second = app->list_canvas()->card_rect(1);
    // Sampled 3 px inside the top right corner, away from the tile at the left, so that the card's
    // background is read.
    EXPECT_EQ(shot.pixelColor(first.right() - 3, first.top() + 3), look.color("SelectedCard.TFrame"));
    EXPECT_EQ(shot.pixelColor(second.right() - 3, second.top() + 3), look.color("Card.TFrame"));
    // Without this the two checks above would pass even if selecting a card changed nothing to be
    // seen.
    EXPECT_NE(look.color("SelectedCard.TFrame"), look.color("Card.TFrame"));
}

TEST_F(RecordsTest, SelectingACardRestylesOnlyTheTwoConcerned) {
    open(numbered(3));
    const auto& e = fields_of(*app).vault->entries;
    ASSERT_EQ(fields_of(*app).selected_entry_id, e[0].id) << "the first record is chosen at the build";
    EXPECT_TRUE(is_selected(0));
    RecordListModel* records = app->list_canvas()->records();
    // Counts the full renders of the list: a render resets the model, while a change of selection
    // must not.
    int resets = 0;
    QObject::connect(records, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    press_card(2);
    pump();
    EXPECT_EQ(fields_of(*app).selected_entry_id, e[2].id);
    EXPECT_FALSE(is_selected(0));
    EXPECT_TRUE(is_selected(2));
    EXPECT_EQ(resets, 0) << "a selection restyles, it does not render the list anew";
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 2");

    // A press in the gap below a card chooses nothing.
    QTest::mousePress(app->list_canvas()->viewport(), Qt::LeftButton, {},
                      app->list_canvas()->card_rect(0).bottomLeft() + QPoint(80, CARD_GAP / 2));
    EXPECT_EQ(fields_of(*app).selected_entry_id, e[2].id);

    // New record: the highlight goes, the list stays.
    app->_new_entry();
    // In new-record mode no row is selected, and the model has still not been reset since the list
    // was built.
    EXPECT_FALSE(is_selected(2));
    EXPECT_EQ(app->list_canvas()->selectionModel()->selectedIndexes().size(), 0);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(fields_of(*app).is_creating_new_entry);
}

TEST_F(RecordsTest, ClickOnAVanishedRecordWarnsAndRefreshes) {
    open(numbered(2));
    // A copy of the id, as the record that owns it is destroyed by pop_back below.
    const std::string gone = fields_of(*app).vault->entries[1].id;
    // The row is looked up while the list still knows the record. The list is not told of the
    // removal, so row 1 can still be pressed.
    const int stale = card(gone);
    fields_of(*app).vault->entries.pop_back();  // as if it had gone behind the list's back
    press_card(stale);
    pump();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].message, "Vybraný záznam už neexistuje.");
    EXPECT_EQ(platform.boxes[0].title, "Záznam nenalezen");
    // The warning is followed by a new render, which drops the stale row and leaves the one record
    // the vault has.
    EXPECT_EQ(cards(), 1);
    EXPECT_NE(fields_of(*app).selected_entry_id, gone);
}

TEST_F(RecordsTest, TheLastOfManyCardsIsReachedByScrollingAndSelected) {
    // 300,000 cards stand taller than the 16,777,215 px a widget may be.
    open(numbered(1));
    // Put into the unlocked vault in memory only; the file keeps its single record. The list does
    // not notice such a change by itself, so it is refreshed by hand.
    fields_of(*app).vault->entries = numbered(300000);
    app->_refresh_list();
    pump();
    QScrollBar* bar = app->list_canvas()->verticalScrollBar();
    bar->setValue(bar->maximum());
    pump();
    const int last = cards() - 1;
    // Rows count from 0, so 300000 records end at row 299999.
    ASSERT_EQ(last, 299999);
    EXPECT_TRUE(in_sight(last));
    press_card(last);
    // Compared by id: the press must reach exactly the last record, even this far down, where a
    // rounded or clipped position would hit another one or none.
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries.back().id);
}

TEST_F(RecordsTest, WheelScrollsOneStepPerEventAndIsConsumed) {
    open(numbered(40));
    pump(20);
    QScrollBar* bar = app->list_canvas()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    // Starting at 48 leaves room both ways: the cases take the bar to 32, 48, 64, 48 and 64, never
    // to 0 nor to the maximum, which is above 100. At an end the step would be cut short.
    bar->setValue(48);
    struct Case {
        int delta;
        int change;
    } cases[] = {{120, -16}, {-120, 16}, {0, 16}, {30, -16}, {-1, 16}};
    // Only the sign of the delta counts, not its size: 30 scrolls as far as 120, and everything
    // that is not positive, 0 included, scrolls down by 16.
    for (const auto& c : cases) {
        const int before = bar->value();
        QWidget* target = app->list_canvas()->viewport();
        // The pixel delta is left empty and the angle delta alone carries the turn, as from a
        // plain mouse wheel.
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, c.delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the bar can be read at once without a
        // pump.
        QApplication::sendEvent(target, &wheel);
        EXPECT_EQ(bar->value() - before, c.change) << c.delta;
    }
}

TEST_F(RecordsTest, CategoryChipsChangeTheFilterAndTheSelection) {
    // Two personal records at 0 and 1 and one for work at 2; none is a favourite, which gives the
    // empty filter further down.
    auto entries = numbered(2);
    entries.emplace_back("Work 1", "w", "p", "", "", CATEGORY_WORK);
    open(entries);
    // The chip already active, with a later record selected: the record stays.
    app->_select_entry(fields_of(*app).vault->entries[1].id);
    button_with_text(app->category_filter_frame(), "Vše")->click();
    pump();
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[1].id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 1");

    // The selected record falls out of this filter, so the selection moves to the first one the
    // filter shows, index 2 of the vault but row 0 of the list.
    app->_set_category_filter(CATEGORY_WORK);
    pump();
    EXPECT_EQ(fields_of(*app).active_category_filter, CATEGORY_WORK);
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[2].id);
    EXPECT_EQ(cards(), 1);
    QPushButton* chip = button_with_text(app->category_filter_frame(), "Práce");
    ASSERT_NE(chip, nullptr);
    // The active chip is told apart by its style alone, so the old one has to lose it when the new
    // one gets it.
    EXPECT_EQ(style_name(chip), "PrimaryWide.TButton");
    EXPECT_EQ(style_name(button_with_text(app->category_filter_frame(), "Vše")), "SecondaryWide.TButton");

    app->_set_category_filter(CATEGORY_FAVORITE);
    // The selected id is an optional and is empty when the filter shows nothing; the form then
    // starts with the default category, not with the filter's.
    EXPECT_FALSE(fields_of(*app).selected_entry_id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "") << "no record: the new-record form";
    EXPECT_EQ(panel_of(*app)->category_var->get(), "Osobní");

    // The filter survives a lock.
    app->_lock_application(false);
    pump();
    login();
    // The login after a lock builds the main screen again, but the filter belongs to the window's
    // state and is kept.
    EXPECT_EQ(fields_of(*app).active_category_filter, CATEGORY_FAVORITE);
}

TEST_F(RecordsTest, DetailPanelModes) {
    // A category that has no chip, spaces around the title and line breaks at the end of the note:
    // the form must show all three as they are stored.
    open({PasswordEntry(" Spaced ", "me", "pw", "u", "note\n\n", "Jiná")});
    const auto& e = fields_of(*app).vault->entries[0];
    EXPECT_EQ(panel_of(*app)->title_var->get(), " Spaced ") << "shown as stored";
    EXPECT_EQ(panel_of(*app)->note_text->toPlainText(), "note\n\n");
    EXPECT_EQ(panel_of(*app)->category_var->get(), "Jiná");
    // The unknown category lights up no chip, not even the default one.
    for (auto& [value, chip] : panel_of(*app)->category_buttons)
        EXPECT_EQ(style_name(chip), "SecondaryWide.TButton") << value;
    QStringList labels;
    for (auto* l : app->detail_container()->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("Vytvořeno před 3 měsíci"));
    EXPECT_TRUE(labels.contains("URL"));
    // The initials skip the space the title starts with and are in lower case: " Spaced " gives
    // "sp".
    EXPECT_TRUE(labels.contains("sp"));
    EXPECT_NE(button_with_text(app->detail_container(), "Smazat"), nullptr);
    EXPECT_NE(button_with_text(app->detail_container(), "Uložit změny"), nullptr);
    EXPECT_EQ(panel_of(*app)->password_entry->echoMode(), QLineEdit::Password);
    // One mask character for each of the two in "pw".
    EXPECT_EQ(panel_of(*app)->password_entry->displayText(), "**");
    app->_toggle_password_visibility();
    EXPECT_EQ(panel_of(*app)->password_entry->displayText(), "pw");
    app->_set_detail_category(CATEGORY_WORK);
    EXPECT_EQ(style_name(panel_of(*app)->category_buttons.at(CATEGORY_WORK)), "PrimaryWide.TButton");

    answer_next_dialog(Qt::Key_Return);  // the category chip was an edit: yes, drop it
    app->_select_entry(e.id);            // any re-render masks again
    EXPECT_EQ(panel_of(*app)->password_entry->echoMode(), QLineEdit::Password);

    app->_new_entry();
    pump();
    labels.clear();
    for (auto* l : app->detail_container()->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("nový"));
    EXPECT_TRUE(labels.contains("Nový záznam"));
    EXPECT_TRUE(labels.contains("Vytvořeno před chvílí"));
    EXPECT_EQ(panel_of(*app)->password_strength_text->get(), "Síla hesla: žádné");
    EXPECT_EQ(style_name(panel_of(*app)->category_buttons.at(CATEGORY_PERSONAL)), "PrimaryWide.TButton");
    // A record not yet stored cannot be deleted, so the button is missing, and the save button has
    // its shorter text.
    EXPECT_EQ(button_with_text(app->detail_container(), "Smazat"), nullptr);
    EXPECT_NE(button_with_text(app->detail_container(), "Uložit"), nullptr);
}

TEST_F(RecordsTest, StrengthMeterFollowsEveryWrite) {
    open({});
    // Written to the variable and not typed into the field: the meter must follow both, as a
    // generated password also arrives without a key press. "abc" is still rated like no password
    // at all.
    panel_of(*app)->password_var->set("abc");
    EXPECT_EQ(panel_of(*app)->password_strength_text->get(), "Síla hesla: žádné");
    app->_generate_password();
    EXPECT_EQ(panel_of(*app)->password_var->get().size(), 24);
    EXPECT_EQ(panel_of(*app)->password_strength_text->get(), "Síla hesla: velmi silné");
    EXPECT_EQ(panel_of(*app)->password_entry->echoMode(), QLineEdit::Password)
        << "a generated password stays hidden";
}

TEST_F(RecordsTest, AddTrimsEverythingButThePassword) {
    open({});
    app->_new_entry();
    panel_of(*app)->title_var->set("  ");
    panel_of(*app)->password_var->set("");
    app->_add_entry_from_form();
    // The title is checked first and the attempt ends there: the password is missing too, yet only
    // one message appears.
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].title, "Chybí název");
    // With a title in place the same form gets as far as the check of the password. A refused
    // attempt leaves the form standing, so only the missing parts are filled in.
    panel_of(*app)->title_var->set(" Mail ");
    app->_add_entry_from_form();
    EXPECT_EQ(platform.boxes.back().message, "Vyplň nebo vygeneruj heslo.");
    panel_of(*app)->username_var->set(" me ");
    panel_of(*app)->password_var->set("  spaced  ");
    panel_of(*app)->url_var->set(" https://m ");
    panel_of(*app)->note_text->setPlainText("  a note\n");
    app->_set_detail_category(CATEGORY_WORK);
    app->_add_entry_from_form();
    pump();
    EXPECT_EQ(platform.boxes.back().message, "Záznam byl uložen.");
    EXPECT_EQ(platform.boxes.back().title, "Hotovo");
    // A second vault reads the file anew, so the checks see what was written and not what the
    // window holds in memory.
    Vault reread;
    reread.unlock(kMaster);
    ASSERT_EQ(reread.entries.size(), 1u);
    // The new id cannot be known in advance, so it is taken from the record itself; everything
    // else is compared. The note loses its spaces and its line break, the password keeps both
    // spaces on each side.
    EXPECT_EQ(reread.entries[0], PasswordEntry("Mail", "me", "  spaced  ", "https://m", "a note",
                                               CATEGORY_WORK, reread.entries[0].id));
    EXPECT_EQ(fields_of(*app).selected_entry_id, reread.entries[0].id);
    EXPECT_EQ(app->sidebar_count_var()->get(), "1 záznam");

    // A password of spaces alone is a password, stored as typed.
    app->_new_entry();
    panel_of(*app)->title_var->set("Spaces");
    panel_of(*app)->password_var->set("   ");
    app->_add_entry_from_form();
    pump();
    EXPECT_EQ(platform.boxes.back().message, "Záznam byl uložen.");
    ASSERT_EQ(fields_of(*app).vault->entries.size(), 2u);
    EXPECT_EQ(fields_of(*app).vault->entries[1].password, "   ");
    Vault again;
    again.unlock(kMaster);
    // at() throws when the second record did not reach the file, where an index would read past
    // the end.
    EXPECT_EQ(again.entries.at(1).password, "   ");
}

TEST_F(RecordsTest, SaveKeepsIdAndPositionAndTurnsUnknownCategoriesPersonal) {
    // The record to change stands in the middle, so a save that removed it and added it at the end
    // would be noticed by its position.
    open({PasswordEntry("A", "", "1"), PasswordEntry("B", "", "2", "", "", "Jiná"),
          PasswordEntry("C", "", "3")});
    const std::string id = fields_of(*app).vault->entries[1].id;
    app->_select_entry(id);
    // Only the title is edited. The category is never touched, yet the save turns "Jiná", which
    // has no chip, into "Osobní".
    panel_of(*app)->title_var->set("B2");
    app->_save_selected_entry();
    pump();
    EXPECT_EQ(platform.boxes.back().message, "Změny byly uloženy.");
    Vault reread;
    reread.unlock(kMaster);
    EXPECT_EQ(reread.entries[1].id, id);
    EXPECT_EQ(reread.entries[1].title, "B2");
    EXPECT_EQ(reread.entries[1].category, "Osobní");
    EXPECT_EQ(fields_of(*app).selected_entry_id, id);
}

TEST_F(RecordsTest, DeleteAsksFirstAndRefreshesInPlace) {
    open(numbered(3));
    // The search text serves as a marker: a rebuild of the main screen empties the field, so a
    // text that is still there afterwards shows that the list was refreshed in place.
    fields_of(*app).search_var->set("site");
    ASSERT_TRUE(pump_until([&] { return !fields_of(*app).search_refresh_job.isActive(); }));
    // Copied, as the record is gone when the id is looked up after the deletion.
    const std::string first = fields_of(*app).vault->entries[0].id;
    // Answer no with Escape, then yes with Enter.
    QTimer::singleShot(20, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Blocks until the timer above has closed the question. With no for an answer nothing is
    // deleted and no message appears.
    app->_delete_selected_entry();
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 3u);
    EXPECT_TRUE(platform.boxes.empty());

    QTimer::singleShot(20, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        // In a lambda an ASSERT leaves only the lambda; it keeps the null dialog from being used,
        // and the test itself goes on.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->size(), QSize(430, 210));
        EXPECT_EQ(dialog->windowTitle(), "Potvrzení smazání");
        answer_yes(dialog);
    });
    app->_delete_selected_entry();
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 2u);
    EXPECT_EQ(fields_of(*app).vault->find_by_id(first), nullptr);
    EXPECT_EQ(platform.boxes.back().message, "Záznam byl smazán.");
    EXPECT_EQ(fields_of(*app).search_var->get(), "site") << "no rebuild: the search text stays";
    // The noun changes with the number: "1 záznam", but "2 záznamy".
    EXPECT_EQ(app->sidebar_count_var()->get(), "2 záznamy");
    // The former second record is now at index 0, and it is the one selected.
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[0].id);
}

// After a delete the first record that the filter and the search let through is selected, which
// need not be the vault's first.
TEST_F(RecordsTest, DeleteSelectsTheFirstVisibleRecord) {
    // The vault holds Site 0 to 2 at 0 to 2 and Work 0 to 2 at 3 to 5, so its first record never
    // matches the filter or the search used below.
    auto entries = numbered(3);
    for (int i = 0; i < 3; ++i)
        entries.emplace_back("Work " + std::to_string(i), "w", "p", "", "", CATEGORY_WORK);
    open(entries);
    // Looks a record up by its title at the time of the call, since indices shift with each
    // deletion. It returns a copy, or the empty text when there is no such record.
    const auto id_of = [this](const std::string& title) {
        for (const auto& e : fields_of(*app).vault->entries)
            if (e.title == title) return std::string(e.id);
        return std::string();
    };
    const auto delete_confirmed = [this] {
        // Queued first, because the deletion waits in its question until this timer answers it.
        QTimer::singleShot(20, [] { answer_yes(QApplication::activeModalWidget()); });
        app->_delete_selected_entry();
        pump();
    };
    app->_set_category_filter(CATEGORY_WORK);
    ASSERT_EQ(fields_of(*app).selected_entry_id, id_of("Work 0"));
    delete_confirmed();
    EXPECT_EQ(platform.boxes.back().message, "Záznam byl smazán.");
    EXPECT_EQ(fields_of(*app).selected_entry_id, id_of("Work 1")) << "the first record the filter shows";
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Work 1");

    app->_set_category_filter(CATEGORY_ALL);
    // Not waited for: the choice after the deletion follows the search text itself, even while the
    // debounce is still running.
    fields_of(*app).search_var->set("work");
    app->_select_entry(id_of("Work 1"));
    delete_confirmed();
    EXPECT_EQ(fields_of(*app).selected_entry_id, id_of("Work 2")) << "the first record the search shows";
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Work 2");
    // Six records less the two deleted.
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 4u);
}

// Cancel drops the edits: in edit mode the record is shown again as stored; in new-record mode the
// vault's first record is selected, whatever the search, unless the filter excludes it.
TEST_F(RecordsTest, CancelInBothModes) {
    auto entries = numbered(3);
    entries.emplace_back("Work", "w", "p", "", "", CATEGORY_WORK);
    open(entries);
    const auto& e = fields_of(*app).vault->entries;
    // The bytes of the file before any edit; compared at the end, they prove that no cancel wrote
    // anything.
    const std::string file = read_file(VAULT_FILE());

    app->_select_entry(e[1].id);
    panel_of(*app)->title_var->set("Edited");
    panel_of(*app)->password_var->set("changed");
    // Edits are dropped without a question, so no answer is queued here, unlike when another
    // record is selected over unsaved edits.
    app->_cancel_detail_edit();
    pump();
    EXPECT_EQ(fields_of(*app).selected_entry_id, e[1].id);
    EXPECT_FALSE(fields_of(*app).is_creating_new_entry);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 1");
    EXPECT_EQ(panel_of(*app)->password_var->get(), "pw1");

    // The search lets through "Site 2" alone, so a choice made by the search would land on index 2
    // instead of 0.
    fields_of(*app).search_var->set("site 2");
    app->_new_entry();
    panel_of(*app)->title_var->set("Typed");
    app->_cancel_detail_edit();
    pump();
    EXPECT_FALSE(fields_of(*app).is_creating_new_entry);
    EXPECT_EQ(fields_of(*app).selected_entry_id, e[0].id) << "the vault's first record, not the search's";
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 0");

    // Now the vault's first record is hidden by the filter, and the choice falls on the first one
    // it shows, at index 3.
    app->_set_category_filter(CATEGORY_WORK);
    app->_new_entry();
    app->_cancel_detail_edit();
    pump();
    EXPECT_EQ(fields_of(*app).selected_entry_id, e[3].id) << "the filter excludes the vault's first record";
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Work");
    EXPECT_EQ(read_file(VAULT_FILE()), file);
}

TEST_F(RecordsTest, CancelWithAnEmptyVaultShowsTheNewRecordFormAgain) {
    // With no records the form for a new one is open from the start, so the test can type at once.
    open({});
    panel_of(*app)->title_var->set("Typed");
    app->_cancel_detail_edit();
    pump();
    // There is no record to fall back to, so cancelling only clears what was typed.
    EXPECT_FALSE(fields_of(*app).selected_entry_id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "");
    EXPECT_NE(button_with_text(app->detail_container(), "Uložit"), nullptr);
    EXPECT_EQ(button_with_text(app->detail_container(), "Smazat"), nullptr);
}

// The navigation item "Kalvor" leaves new-record mode; the record chosen honours the search typed
// before, while the rebuilt search field is empty and the list shows every record of the filter.
TEST_F(RecordsTest, VaultHomeWithASearchTyped) {
    open(numbered(3));
    // The new-record form is opened right away, without waiting for the search to reach the list.
    fields_of(*app).search_var->set("site 2");
    app->_new_entry();
    QPushButton* home_item = button_with_text(app->centralWidget(), "Kalvor");
    ASSERT_NE(home_item, nullptr);
    home_item->click();
    pump();
    EXPECT_FALSE(fields_of(*app).is_creating_new_entry);
    // Chosen with the search "site 2" still in force, hence index 2 and not 0; the field is
    // emptied by the rebuild.
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[2].id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 2");
    EXPECT_EQ(fields_of(*app).search_var->get(), "");
    EXPECT_EQ(app->_filtered_entries().size(), 3u);
}

// A record that the filter excludes is not selected after its add or its save: the first record
// that the filter and the previous search text let through is.
TEST_F(RecordsTest, AddAndSaveOfARecordTheFilterExcludes) {
    // All three records are personal, so the filter set next shows them all and hides only what is
    // stored under another category.
    open(numbered(3));
    app->_set_category_filter(CATEGORY_PERSONAL);
    fields_of(*app).search_var->set("site 1");
    app->_new_entry();
    panel_of(*app)->title_var->set("New work");
    panel_of(*app)->password_var->set("pw");
    app->_set_detail_category(CATEGORY_WORK);
    app->_add_entry_from_form();
    pump();
    EXPECT_EQ(platform.boxes.back().message, "Záznam byl uložen.");
    ASSERT_EQ(fields_of(*app).vault->entries.size(), 4u);
    EXPECT_EQ(fields_of(*app).vault->entries[3].category, CATEGORY_WORK);
    // The new record at index 3 is for work and hidden. Of the personal ones "site 1" lets through
    // only index 1, so that is selected.
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[1].id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 1");

    fields_of(*app).search_var->set("site");
    app->_select_entry(fields_of(*app).vault->entries[2].id);
    // The change of category takes the record out of the very filter it is shown under; after the
    // save "site" matches indices 0 and 1, and the first is chosen.
    app->_set_detail_category(CATEGORY_WORK);
    app->_save_selected_entry();
    pump();
    EXPECT_EQ(platform.boxes.back().message, "Změny byly uloženy.");
    EXPECT_EQ(fields_of(*app).vault->entries[2].category, CATEGORY_WORK);
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[0].id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 0");
    EXPECT_EQ(fields_of(*app).active_category_filter, CATEGORY_PERSONAL);
}

TEST_F(RecordsTest, ALockClosesTheConfirmationWithNo) {
    open(numbered(1));
    // Fires while the question of the deletion is open. The lock closes it, and
    // _delete_selected_entry then goes on with the vault already locked, so it must take the
    // closed question for a no and touch nothing.
    QTimer::singleShot(20, [this] { app->_lock_application(false); });
    app->_delete_selected_entry();
    pump();
    EXPECT_EQ(fields_of(*app).current_view, "login");
    // Read from the file, as the window no longer shows any records after the lock.
    Vault reread;
    reread.unlock(kMaster);
    EXPECT_EQ(reread.entries.size(), 1u);
}

// A write that fails is reported, taken back, and the screen shows what the file holds.
TEST_F(RecordsTest, FailedWritesAreReportedAndNothingIsShownThatTheFileLacks) {
    open(numbered(1));
    // A directory in the place of the temporary file makes every write of the vault fail from here
    // on. It stays for the whole test, so the add, the deletion and the save all meet it.
    std::filesystem::create_directory(TEMP_VAULT_FILE());
    app->_new_entry();
    panel_of(*app)->title_var->set("Unsaved");
    panel_of(*app)->password_var->set("pw");
    app->_add_entry_from_form();
    pump();
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes.back().title, "Nelze uložit");
    EXPECT_TRUE(platform.boxes.back().message.startsWith("Změnu se nepodařilo uložit"));
    // The record is added in memory before the write fails, so it has to be taken out again; the
    // list and the count must agree with the file as well.
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 1u);
    EXPECT_EQ(cards(), 1);
    EXPECT_EQ(app->sidebar_count_var()->get(), "1 záznam");
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Unsaved")
        << "what the user typed stays in the form for another try";

    // The form still holds the record that could not be saved, so choosing another one asks first.
    // The answer has to be queued before the call.
    answer_next_dialog(Qt::Key_Return);  // drop the unsaved record
    app->_select_entry(fields_of(*app).vault->entries[0].id);
    // A second question, this time the deletion's own; its yes leads to the failing write.
    QTimer::singleShot(20, [] { answer_yes(QApplication::activeModalWidget()); });
    app->_delete_selected_entry();
    pump();
    EXPECT_EQ(platform.boxes.back().title, "Nelze smazat");
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 1u);
    EXPECT_EQ(cards(), 1);

    // Taken after the two failures above, to show that the failed save leaves the file as it is,
    // byte for byte.
    const std::string file = read_file(VAULT_FILE());
    panel_of(*app)->title_var->set("Edited");
    app->_save_selected_entry();
    pump();
    EXPECT_EQ(platform.boxes.back().kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes.back().title, "Nelze uložit");
    EXPECT_TRUE(platform.boxes.back().message.startsWith("Změnu se nepodařilo uložit"));
    EXPECT_EQ(fields_of(*app).vault->entries[0].title, "Site 0") << "the change is taken back";
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Edited") << "the form keeps what the user typed";
    EXPECT_EQ(read_file(VAULT_FILE()), file);
}

// The shown record was removed meanwhile: the vault's message, then the screen is rebuilt from
// what the vault holds; nothing of the form is stored.
TEST_F(RecordsTest, SaveOfARecordThatHasGone) {
    open(numbered(3));
    // A copy, since the record and its id are destroyed by the deletion below.
    const std::string gone = fields_of(*app).vault->entries[1].id;
    app->_select_entry(gone);
    fields_of(*app).search_var->set("site");
    // Deleted through the vault, past the window: the file loses the record too, but the form goes
    // on showing it.
    fields_of(*app).vault->delete_entry(gone);
    panel_of(*app)->title_var->set("Edited");
    app->_save_selected_entry();
    pump();
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes.back().title, "Nelze uložit");
    EXPECT_EQ(platform.boxes.back().message, "Záznam už neexistuje.");
    EXPECT_EQ(platform.boxes.size(), 1u) << "no confirmation of a save";
    // The rebuild empties the search field, so the empty text shows that the whole screen was made
    // anew and not just the list.
    EXPECT_EQ(fields_of(*app).search_var->get(), "") << "the screen was rebuilt";
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[0].id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site 0");
    Vault reread;
    reread.unlock(kMaster);
    // Two records remain and neither has the title "Edited": the save did not bring the deleted
    // one back under its old id.
    ASSERT_EQ(reread.entries.size(), 2u);
    EXPECT_EQ(reread.entries[1].title, "Site 2");
}

TEST_F(RecordsTest, CopyClearsTheClipboardOnlyIfUnchanged) {
    open(numbered(1));
    QClipboard* clipboard = QGuiApplication::clipboard();
    app->_copy_password();
    EXPECT_EQ(platform.boxes.back().title, "Zkopírováno");
    EXPECT_EQ(platform.boxes.back().message,
              "Heslo bylo zkopírováno do schránky. Schránka se automaticky vymaže za 20 sekund.");
    EXPECT_EQ(clipboard->text(), "pw0");
    // A hint for clipboard managers that the text is a secret, which lets those that know it keep
    // it out of their history.
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_TRUE(fields_of(*app).clipboard_clear_job.isActive());
    // In milliseconds: the 20 seconds the message promises.
    EXPECT_EQ(fields_of(*app).clipboard_clear_job.interval(), 20000);

    // Starts the same job again with 10 ms, so the test runs the real clearing without waiting 20
    // seconds.
    fields_of(*app).clipboard_clear_job.start(10);
    // The remembered password is given up when the job has run, so its absence is the sign to wait
    // for.
    EXPECT_TRUE(pump_until([&] { return !fields_of(*app).last_copied_password; }));
    EXPECT_EQ(clipboard->text(), "");
    // Set to the empty text, not given up: the clipboard holds a text, and the secret is gone.
    const QMimeData* emptied = clipboard->mimeData();
    // mimeData can be null on an empty clipboard, so this ends the test before the pointer is used
    // below.
    ASSERT_TRUE(emptied && emptied->hasText());
    EXPECT_FALSE(emptied->hasFormat("x-kde-passwordManagerHint"));
    EXPECT_FALSE(fields_of(*app).last_copied_password);

    // A second copy starts the 20 seconds again and is the one remembered.
    app->_copy_password();
    fields_of(*app).clipboard_clear_job.start(1000);  // as if 19 seconds had passed
    panel_of(*app)->password_var->set("second");
    app->_copy_password();
    // The job had at most 1000 ms left, so more than 19000 can only come from a new start with the
    // full 20 seconds.
    EXPECT_GT(fields_of(*app).clipboard_clear_job.remainingTime(), 19000);
    EXPECT_EQ(fields_of(*app).last_copied_password, "second");
    EXPECT_EQ(clipboard->text(), "second");

    // A lock with the copied password still there empties the clipboard and ends the timer.
    answer_next_dialog(Qt::Key_Return);  // yes, drop the password typed into the form
    app->_lock_application(false);
    EXPECT_EQ(clipboard->text(), "");
    EXPECT_FALSE(fields_of(*app).clipboard_clear_job.isActive());
    EXPECT_FALSE(fields_of(*app).last_copied_password);

    login();
    app->_copy_password();
    // The clipboard no longer holds the remembered password, so the lock must leave it alone, yet
    // still stop the job.
    clipboard->setText("something the user copied");
    app->_lock_application(false);
    EXPECT_EQ(clipboard->text(), "something the user copied");
    EXPECT_FALSE(fields_of(*app).clipboard_clear_job.isActive());

    login();
    // An empty password is refused with a message, so the clipboard and its job are not touched.
    panel_of(*app)->password_var->set("");
    app->_copy_password();
    EXPECT_EQ(platform.boxes.back().message, "Není co kopírovat.");

    panel_of(*app)->password_var->set("on exit");
    app->_copy_password();
    // Closing clears the clipboard at once; the job that would do it later ends with the window.
    app->close();
    EXPECT_EQ(clipboard->text(), "") << "a copied password does not outlive the window";
}

// Moving from one record to another fills the standing form: it shows exactly what a form built
// for that record shows, with the password masked again and the form scrolled to its top.
TEST_F(RecordsTest, AnotherRecordFillsTheFormAsAFreshRenderWould) {
    // The second record lacks a user name, a URL and a note and has a category without a chip, so
    // anything left over from the first would show.
    open({PasswordEntry("Alfa", "a@x", "pa", "https://a", "note a", CATEGORY_WORK),
          PasswordEntry("Beta", "", "pb", "", "", "Jiná")});
    const auto& e = fields_of(*app).vault->entries;
    // Everything the form shows, as one list: the variables, the visible labels, each chip's state
    // and style, and whether the password is masked. Two forms are alike when their lists are
    // equal.
    const auto shown = [this] {
        QStringList values = {panel_of(*app)->title_var->get(),
                              panel_of(*app)->username_var->get(),
                              panel_of(*app)->password_var->get(),
                              panel_of(*app)->url_var->get(),
                              panel_of(*app)->category_var->get(),
                              panel_of(*app)->note_text->toPlainText(),
                              panel_of(*app)->password_strength_text->get()};
        for (auto* label : app->detail_container()->findChildren<QLabel*>())
            if (label->isVisibleTo(app->detail_container())) values << label->text();
        for (auto& [value, chip] : panel_of(*app)->category_buttons)
            values << QString::fromStdString(value) + (chip->isChecked() ? "+" : "-") + style_name(chip);
        values << QString::number(panel_of(*app)->password_entry->echoMode());
        return values;
    };
    // The address of a widget in the form: if it is the same afterwards, the form was filled and
    // not built again.
    QWidget* form_before = panel_of(*app)->title_entry;
    // The password is uncovered on purpose. If filling the form did not mask it again, its echo
    // mode would differ from the fresh render's.
    app->_toggle_password_visibility();
    panel_of(*app)->title_var->set("typed, not saved");
    answer_next_dialog(Qt::Key_Return);  // yes, drop the typed title
    app->_select_entry(e[1].id);
    EXPECT_EQ(panel_of(*app)->title_entry, form_before) << "the form stands";
    // Taken before the rebuild, which replaces the form's widgets.
    const QStringList filled = shown();
    app->_build_main_screen();  // a fresh render of the same record
    pump();
    EXPECT_EQ(filled, shown());
    EXPECT_EQ(fields_of(*app).selected_entry_id, e[1].id);

    // Nothing was typed since the rebuild, so this change asks no question and needs no answer
    // queued.
    app->_select_entry(e[0].id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Alfa");
    EXPECT_EQ(panel_of(*app)->note_text->toPlainText(), "note a");
    EXPECT_EQ(style_name(panel_of(*app)->category_buttons.at(CATEGORY_WORK)), "PrimaryWide.TButton");
}

// The detail form's text fields show the scheme's field colour, as the search field does, though
// the form's scroll area has a colour of its own: read from what the real widgets draw.
TEST_F(RecordsTest, DetailFieldsShowTheFieldColourInEveryScheme) {
    open(numbered(1));
    for (const char* scheme : {"petroleum", "pink", "forest", "midnight"}) {
        // The scheme is switched in the running window: first its id and colours, then the style
        // made from them, and last the screen, so that the new widgets are drawn in the new
        // colours.
        fields_of(*app).color_scheme_id = scheme;
        fields_of(*app).colors = color_scheme(scheme);
        app->_apply_color_scheme_style();
        app->_build_main_screen();
        pump();
        const std::string field = fields_of(*app).colors.at("field");
        QList<QLineEdit*> fields;  // the one-time code's field is hidden: this record has none
        for (QLineEdit* f : app->detail_container()->findChildren<QLineEdit*>())
            if (f->isVisibleTo(app.get())) fields << f;
        // The exact number guards the loop below, which would pass with no fields at all. The note
        // is a QPlainTextEdit and is not among them.
        ASSERT_EQ(fields.size(), 4u) << scheme;
        for (QLineEdit* f : fields) {
            const QImage image = f->grab().toImage();
            // The point lies 4 px inside the right edge at half the height: past the border and to
            // the right of these short texts, so the field's background is read. name() gives the
            // form "#rrggbb" in lower case, and the scheme's value must be written the same way.
            EXPECT_EQ(image.pixelColor(f->width() - 4, f->height() / 2).name().toStdString(), field)
                << scheme << " " << f->text().toStdString();
        }
    }
}
