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

#include "app/styles.hpp"
#include "screens/entry_card.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

std::vector<PasswordEntry> numbered(int count, const char* category = CATEGORY_PERSONAL) {
    std::vector<PasswordEntry> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back("Site " + std::to_string(i), "user" + std::to_string(i), "pw" + std::to_string(i),
                         "https://site" + std::to_string(i) + ".example", "", category);
    return out;
}

QPushButton* button_with_text(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
}

}  // namespace

class RecordsTest : public WindowTest {
protected:
    void open(const std::vector<PasswordEntry>& entries) {
        make_vault(entries);
        start();
        login();
    }
    std::size_t cards() const { return app->entry_cards.size(); }
    // A press of the primary button on a card, where a person would click: on its title.
    void press_card(const EntryCard* c) {
        QTest::mousePress(app->list_container, Qt::LeftButton, {},
                          app->list_container->card_rect(*c).topLeft() + QPoint(80, 12));
        pump();
    }
    EntryCard* card(const std::string& id) const {
        auto it = app->entry_cards.find(id);
        return it == app->entry_cards.end() ? nullptr : it->second;
    }
};

TEST_F(RecordsTest, FilterBySearchAndCategory) {
    std::vector<PasswordEntry> entries = {
        PasswordEntry("Banka", "jan@example.cz", "TopSecret", "https://banka.cz", "účet", CATEGORY_WORK),
        PasswordEntry("Pošta", "jan", "x", "", "poznámka", CATEGORY_PERSONAL),
        PasswordEntry("ŽELVA", "", "y", "", "", CATEGORY_FAVORITE),
        PasswordEntry("\u212Aelvin", "", "z", "", "", CATEGORY_FAVORITE),  // KELVIN SIGN lower-cases to "k"
    };
    open(entries);
    struct Case {
        const char* filter;
        const char* search;
        std::vector<std::string> titles;
    } cases[] = {
        {"Vše", "", {"Banka", "Pošta", "ŽELVA", "\u212Aelvin"}},
        {"Vše", "kelvin", {"\u212Aelvin"}},
        {"Vše", "  BANKA ", {"Banka"}},
        {"Vše", "želva", {"ŽELVA"}},
        {"Vše", "zelva", {}},              // accents are not folded
        {"Vše", "topsecret", {}},          // the password is never searched
        {"Vše", "banka jan@", {"Banka"}},  // the end of a title, a space, the start of the user name
        {"Vše", "Poznámka", {"Pošta"}},
        {"Práce", "", {"Banka"}},
        {"Práce", "pošta", {}},
        {"Oblíbené", "", {"ŽELVA", "\u212Aelvin"}},
    };
    for (const auto& c : cases) {
        app->active_category_filter = c.filter;
        app->search_var->set(QString::fromUtf8(c.search));
        std::vector<std::string> titles;
        for (const auto* e : app->_filtered_entries()) titles.push_back(e->title);
        EXPECT_EQ(titles, c.titles) << c.filter << " / " << c.search;
    }
}

TEST_F(RecordsTest, RendersInBatchesOf36AndASupersededRenderAddsNothing) {
    open(numbered(100));
    app->_refresh_list();
    EXPECT_EQ(cards(), 36u) << "the first batch is rendered within the refresh";
    EXPECT_TRUE(app->list_render_job.isActive());
    EXPECT_TRUE(pump_until([&] { return !app->list_render_job.isActive(); }));
    EXPECT_EQ(cards(), 100u);
    const int card_height = app->list_container->look()->height;
    EXPECT_EQ(app->list_container->height(), 100 * (card_height + CARD_GAP));

    app->_refresh_list();
    EXPECT_EQ(cards(), 36u);
    app->search_var->set("site 1");  // cancels the running render at once
    EXPECT_FALSE(app->list_render_job.isActive());
    while (app->search_refresh_job.isActive()) {
        pump(1);
        if (app->search_refresh_job.isActive()) {
            ASSERT_EQ(cards(), 36u) << "no batch runs after the cancel";
        }
    }
    EXPECT_TRUE(pump_until([&] { return !app->list_render_job.isActive(); }));
    EXPECT_EQ(cards(), 11u);  // Site 1, Site 10..19
}

TEST_F(RecordsTest, BatchesOf36) {
    struct Case {
        int records, batches;
    } cases[] = {{36, 1}, {37, 2}, {100, 3}};
    for (const auto& c : cases) {
        app.reset();
        pump();
        std::filesystem::remove(VAULT_FILE());
        open(numbered(c.records));
        int batches = 1;  // the first is rendered within the refresh
        QObject::connect(&app->list_render_job, &QTimer::timeout, [&batches] { ++batches; });
        app->_refresh_list();
        EXPECT_EQ(cards(), std::min<std::size_t>(36, c.records));
        ASSERT_TRUE(pump_until([&] { return !app->list_render_job.isActive(); }));
        EXPECT_EQ(batches, c.batches) << c.records;
        EXPECT_EQ(cards(), static_cast<std::size_t>(c.records));
    }
}

TEST_F(RecordsTest, SelectionWhileBatchesArePendingReachesLaterCards) {
    open(numbered(80));
    app->_refresh_list();
    ASSERT_TRUE(app->list_render_job.isActive());
    const auto& e = app->vault->entries;
    ASSERT_TRUE(card(e[0].id)->is_selected());
    app->_select_entry(e[70].id);  // its card is not drawn yet
    EXPECT_FALSE(card(e[0].id)->is_selected());
    EXPECT_EQ(card(e[70].id), nullptr);
    ASSERT_TRUE(pump_until([&] { return !app->list_render_job.isActive(); }));
    EXPECT_TRUE(card(e[70].id)->is_selected()) << "a card created after the selection takes its style";
    EXPECT_FALSE(card(e[71].id)->is_selected());
    EXPECT_EQ(app->title_var->get(), "Site 70");
}

TEST_F(RecordsTest, EmptyStateAndCardTexts) {
    open({PasswordEntry("X", "", "p", "https://x.cz"), PasswordEntry("  ", "", "p"),
          PasswordEntry("ABC", "me", "p", "https://abc")});
    ASSERT_EQ(cards(), 3u);
    const auto& entries = app->vault->entries;
    EXPECT_EQ(card(entries[0].id)->initials, "X");
    EXPECT_EQ(card(entries[0].id)->subtitle, "https://x.cz");
    EXPECT_EQ(card(entries[1].id)->initials, "#");
    EXPECT_EQ(card(entries[1].id)->title, "  ") << "a title that is not empty is shown as stored";
    EXPECT_EQ(card(entries[1].id)->subtitle, "Bez uživatele");
    EXPECT_EQ(card(entries[2].id)->initials, "ab");
    EXPECT_EQ(card(entries[2].id)->subtitle, "me");

    app->search_var->set("nothing matches");
    ASSERT_TRUE(pump_until([&] { return !app->search_refresh_job.isActive(); }));
    EXPECT_EQ(cards(), 0u);
    QStringList texts;
    for (auto* l : app->list_container->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Žádné záznamy"));
    EXPECT_TRUE(texts.contains("Přidejte první heslo tlačítkem +."));
    EXPECT_FALSE(app->list_render_job.isActive());
}

TEST_F(RecordsTest, SelectingACardRestylesOnlyTheTwoConcerned) {
    open(numbered(3));
    const auto& e = app->vault->entries;
    ASSERT_EQ(app->selected_entry_id, e[0].id) << "the first record is chosen at the build";
    EXPECT_TRUE(card(e[0].id)->is_selected());
    EXPECT_EQ(card(e[0].id)->frame_style(), "SelectedCard.TFrame");
    EXPECT_EQ(card(e[0].id)->title_style(), "SelectedCardTitle.TLabel");
    EntryCard* third = card(e[2].id);
    press_card(third);
    pump();
    EXPECT_EQ(app->selected_entry_id, e[2].id);
    EXPECT_FALSE(card(e[0].id)->is_selected());
    EXPECT_EQ(card(e[0].id)->muted_style(), "CardMuted.TLabel");
    EXPECT_TRUE(third->is_selected()) << "the same card widget, restyled, not a re-render";
    EXPECT_EQ(app->title_var->get(), "Site 2");

    // New record: the highlight goes, the list stays.
    app->_new_entry();
    EXPECT_FALSE(third->is_selected());
    EXPECT_EQ(card(e[2].id), third);
    EXPECT_TRUE(app->is_creating_new_entry);
}

TEST_F(RecordsTest, ClickOnAVanishedRecordWarnsAndRefreshes) {
    open(numbered(2));
    const std::string gone = app->vault->entries[1].id;
    EntryCard* stale = card(gone);
    app->vault->entries.pop_back();  // as if it had gone behind the list's back
    press_card(stale);
    pump();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].message, "Vybraný záznam už neexistuje.");
    EXPECT_EQ(platform.boxes[0].title, "Záznam nenalezen");
    EXPECT_EQ(cards(), 1u);
    EXPECT_NE(app->selected_entry_id, gone);
}

TEST_F(RecordsTest, WheelScrollsOneStepPerEventAndIsConsumed) {
    open(numbered(40));
    ASSERT_TRUE(pump_until([&] { return !app->list_render_job.isActive(); }));
    pump(20);
    QScrollBar* bar = app->list_canvas->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(48);
    struct Case {
        int delta;
        int change;
    } cases[] = {{120, -16}, {-120, 16}, {0, 16}, {30, -16}, {-1, 16}};
    for (const auto& c : cases) {
        const int before = bar->value();
        QWidget* target = app->list_container;
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, c.delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        EXPECT_EQ(bar->value() - before, c.change) << c.delta;
    }
}

TEST_F(RecordsTest, CategoryChipsChangeTheFilterAndTheSelection) {
    auto entries = numbered(2);
    entries.push_back(PasswordEntry("Work 1", "w", "p", "", "", CATEGORY_WORK));
    open(entries);
    app->_set_category_filter(CATEGORY_WORK);
    pump();
    EXPECT_EQ(app->active_category_filter, CATEGORY_WORK);
    EXPECT_EQ(app->selected_entry_id, app->vault->entries[2].id);
    EXPECT_EQ(cards(), 1u);
    QPushButton* chip = button_with_text(app->category_filter_frame, "Práce");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(style_name(chip), "PrimaryWide.TButton");
    EXPECT_EQ(style_name(button_with_text(app->category_filter_frame, "Vše")), "SecondaryWide.TButton");

    app->_set_category_filter(CATEGORY_FAVORITE);
    EXPECT_FALSE(app->selected_entry_id);
    EXPECT_EQ(app->title_var->get(), "") << "no record: the new-record form";
    EXPECT_EQ(app->category_var->get(), "Osobní");

    // The filter survives a lock.
    app->_lock_application(false);
    pump();
    login();
    EXPECT_EQ(app->active_category_filter, CATEGORY_FAVORITE);
}

TEST_F(RecordsTest, DetailPanelModes) {
    open({PasswordEntry(" Spaced ", "me", "pw", "u", "note\n\n", "Jiná")});
    const auto& e = app->vault->entries[0];
    EXPECT_EQ(app->title_var->get(), " Spaced ") << "shown as stored";
    EXPECT_EQ(app->note_text->toPlainText(), "note\n\n");
    EXPECT_EQ(app->category_var->get(), "Jiná");
    for (auto& [value, chip] : app->category_buttons)
        EXPECT_EQ(style_name(chip), "SecondaryWide.TButton") << value;
    QStringList labels;
    for (auto* l : app->detail_container->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("Vytvořeno před 3 měsíci"));
    EXPECT_TRUE(labels.contains("URL"));
    EXPECT_TRUE(labels.contains("sp"));
    EXPECT_NE(button_with_text(app->detail_container, "Smazat"), nullptr);
    EXPECT_NE(button_with_text(app->detail_container, "Uložit změny"), nullptr);
    EXPECT_EQ(app->password_entry->echoMode(), QLineEdit::Password);
    EXPECT_EQ(app->password_entry->displayText(), "**");
    app->_toggle_password_visibility();
    EXPECT_EQ(app->password_entry->displayText(), "pw");
    app->_set_detail_category(CATEGORY_WORK);
    EXPECT_EQ(style_name(app->category_buttons.at(CATEGORY_WORK)), "PrimaryWide.TButton");

    answer_next_dialog(Qt::Key_Return);  // the category chip was an edit: yes, drop it
    app->_select_entry(e.id);            // any re-render masks again
    EXPECT_EQ(app->password_entry->echoMode(), QLineEdit::Password);

    app->_new_entry();
    pump();
    labels.clear();
    for (auto* l : app->detail_container->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("new"));
    EXPECT_TRUE(labels.contains("Nový záznam"));
    EXPECT_TRUE(labels.contains("Vytvořeno před chvílí"));
    EXPECT_EQ(app->password_strength_text->get(), "Síla hesla: žádné");
    EXPECT_EQ(style_name(app->category_buttons.at(CATEGORY_PERSONAL)), "PrimaryWide.TButton");
    EXPECT_EQ(button_with_text(app->detail_container, "Smazat"), nullptr);
    EXPECT_NE(button_with_text(app->detail_container, "Uložit"), nullptr);
}

TEST_F(RecordsTest, StrengthMeterFollowsEveryWrite) {
    open({});
    app->password_var->set("abc");
    EXPECT_EQ(app->password_strength_text->get(), "Síla hesla: žádné");
    app->_generate_password();
    EXPECT_EQ(app->password_var->get().size(), 24);
    EXPECT_EQ(app->password_strength_text->get(), "Síla hesla: velmi silné");
    EXPECT_EQ(app->password_entry->echoMode(), QLineEdit::Password) << "a generated password stays hidden";
}

TEST_F(RecordsTest, AddTrimsEverythingButThePassword) {
    open({});
    app->_new_entry();
    app->title_var->set("  ");
    app->password_var->set("");
    app->_add_entry_from_form();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].title, "Chybí název");
    app->title_var->set(" Mail ");
    app->_add_entry_from_form();
    EXPECT_EQ(platform.boxes.back().message, "Vyplň nebo vygeneruj heslo.");
    app->username_var->set(" me ");
    app->password_var->set("  spaced  ");
    app->url_var->set(" https://m ");
    app->note_text->setPlainText("  a note\n");
    app->_set_detail_category(CATEGORY_WORK);
    app->_add_entry_from_form();
    pump();
    EXPECT_EQ(platform.boxes.back().message, "Záznam byl uložen.");
    EXPECT_EQ(platform.boxes.back().title, "Hotovo");
    Vault reread;
    reread.unlock(kMaster);
    ASSERT_EQ(reread.entries.size(), 1u);
    EXPECT_EQ(reread.entries[0], PasswordEntry("Mail", "me", "  spaced  ", "https://m", "a note",
                                               CATEGORY_WORK, reread.entries[0].id));
    EXPECT_EQ(app->selected_entry_id, reread.entries[0].id);
    EXPECT_EQ(app->sidebar_count_var->get(), "1 záznamů");
}

TEST_F(RecordsTest, SaveKeepsIdAndPositionAndTurnsUnknownCategoriesPersonal) {
    open({PasswordEntry("A", "", "1"), PasswordEntry("B", "", "2", "", "", "Jiná"),
          PasswordEntry("C", "", "3")});
    const std::string id = app->vault->entries[1].id;
    app->_select_entry(id);
    app->title_var->set("B2");
    app->_save_selected_entry();
    pump();
    EXPECT_EQ(platform.boxes.back().message, "Změny byly uloženy.");
    Vault reread;
    reread.unlock(kMaster);
    EXPECT_EQ(reread.entries[1].id, id);
    EXPECT_EQ(reread.entries[1].title, "B2");
    EXPECT_EQ(reread.entries[1].category, "Osobní");
    EXPECT_EQ(app->selected_entry_id, id);
}

TEST_F(RecordsTest, DeleteAsksFirstAndRefreshesInPlace) {
    open(numbered(3));
    app->search_var->set("site");
    ASSERT_TRUE(
        pump_until([&] { return !app->search_refresh_job.isActive() && !app->list_render_job.isActive(); }));
    const std::string first = app->vault->entries[0].id;
    // Answer no with Escape, then yes with Enter.
    QTimer::singleShot(20, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) QTest::keyClick(dialog, Qt::Key_Escape);
    });
    app->_delete_selected_entry();
    EXPECT_EQ(app->vault->entries.size(), 3u);
    EXPECT_TRUE(platform.boxes.empty());

    QTimer::singleShot(20, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->size(), QSize(430, 210));
        EXPECT_EQ(dialog->windowTitle(), "Potvrzení smazání");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    app->_delete_selected_entry();
    EXPECT_EQ(app->vault->entries.size(), 2u);
    EXPECT_EQ(app->vault->find_by_id(first), nullptr);
    EXPECT_EQ(platform.boxes.back().message, "Záznam byl smazán.");
    EXPECT_EQ(app->search_var->get(), "site") << "no rebuild: the search text stays";
    EXPECT_EQ(app->sidebar_count_var->get(), "2 záznamů");
    EXPECT_EQ(app->selected_entry_id, app->vault->entries[0].id);
}

TEST_F(RecordsTest, ALockClosesTheConfirmationWithNo) {
    open(numbered(1));
    QTimer::singleShot(20, [this] { app->_lock_application(false); });
    app->_delete_selected_entry();
    pump();
    EXPECT_EQ(app->current_view, "login");
    Vault reread;
    reread.unlock(kMaster);
    EXPECT_EQ(reread.entries.size(), 1u);
}

// A write that fails is reported, taken back, and the screen shows what the file holds.
TEST_F(RecordsTest, FailedWritesAreReportedAndNothingIsShownThatTheFileLacks) {
    open(numbered(1));
    std::filesystem::create_directory(TEMP_VAULT_FILE());
    app->_new_entry();
    app->title_var->set("Unsaved");
    app->password_var->set("pw");
    app->_add_entry_from_form();
    pump();
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes.back().title, "Nelze uložit");
    EXPECT_TRUE(platform.boxes.back().message.startsWith("Změnu se nepodařilo uložit"));
    EXPECT_EQ(app->vault->entries.size(), 1u);
    EXPECT_EQ(cards(), 1u);
    EXPECT_EQ(app->sidebar_count_var->get(), "1 záznamů");
    EXPECT_EQ(app->title_var->get(), "Unsaved") << "what the user typed stays in the form for another try";

    answer_next_dialog(Qt::Key_Return);  // drop the unsaved record
    app->_select_entry(app->vault->entries[0].id);
    QTimer::singleShot(20, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    app->_delete_selected_entry();
    pump();
    EXPECT_EQ(platform.boxes.back().title, "Nelze smazat");
    EXPECT_EQ(app->vault->entries.size(), 1u);
    EXPECT_EQ(cards(), 1u);
}

TEST_F(RecordsTest, CopyClearsTheClipboardOnlyIfUnchanged) {
    open(numbered(1));
    QClipboard* clipboard = QGuiApplication::clipboard();
    app->_copy_password();
    EXPECT_EQ(platform.boxes.back().title, "Zkopírováno");
    EXPECT_EQ(platform.boxes.back().message,
              "Heslo bylo zkopírováno do schránky. Schránka se automaticky vymaže za 20 sekund.");
    EXPECT_EQ(clipboard->text(), "pw0");
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_TRUE(app->clipboard_clear_job.isActive());
    EXPECT_EQ(app->clipboard_clear_job.interval(), 20000);

    app->clipboard_clear_job.start(10);
    EXPECT_TRUE(pump_until([&] { return !app->last_copied_password; }));
    EXPECT_EQ(clipboard->text(), "");
    // Set to the empty text, not given up: the clipboard holds a text, and the secret is gone.
    const QMimeData* emptied = clipboard->mimeData();
    ASSERT_TRUE(emptied && emptied->hasText());
    EXPECT_FALSE(emptied->hasFormat("x-kde-passwordManagerHint"));
    EXPECT_FALSE(app->last_copied_password);

    app->_copy_password();
    clipboard->setText("something the user copied");
    app->_lock_application(false);
    EXPECT_EQ(clipboard->text(), "something the user copied");

    login();
    app->password_var->set("");
    app->_copy_password();
    EXPECT_EQ(platform.boxes.back().message, "Není co kopírovat.");

    app->password_var->set("on exit");
    app->_copy_password();
    app->close();
    EXPECT_EQ(clipboard->text(), "") << "a copied password does not outlive the window";
}

// The detail form's text fields show the scheme's field colour, as the search field does, though
// the form's scroll area has a colour of its own: read from what the real widgets draw.
TEST_F(RecordsTest, DetailFieldsShowTheFieldColourInEveryScheme) {
    open(numbered(1));
    for (const char* scheme : {"petroleum", "pink", "forest", "midnight"}) {
        app->color_scheme_id = scheme;
        app->colors = color_scheme(scheme);
        app->_apply_color_scheme_style();
        app->_build_main_screen();
        pump();
        const std::string field = app->colors.at("field");
        const auto fields = app->detail_container->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 4u) << scheme;
        for (QLineEdit* f : fields) {
            const QImage image = f->grab().toImage();
            EXPECT_EQ(image.pixelColor(f->width() - 4, f->height() / 2).name().toStdString(), field)
                << scheme << " " << f->text().toStdString();
        }
    }
}
