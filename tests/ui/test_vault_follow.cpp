// SPDX-License-Identifier: GPL-3.0-or-later
// The window beside other programs that change the vault file, and what it leaves in memory.
#include <QPlainTextEdit>
#include <QTimer>

#include "core/app/settings.hpp"
#include "core/vault/base64.hpp"
#include "support/cli_runner.hpp"
#include "support/file_size_limit.hpp"
#include "ui/screens/entry_card.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

std::vector<std::string> titles_in_file() {
    Vault reader;
    reader.unlock(kMaster);
    std::vector<std::string> out;
    for (const auto& e : reader.entries) out.push_back(e.title);
    return out;
}

bool has_title(const Vault& vault, const std::string& title) {
    for (const auto& e : vault.entries)
        if (e.title == title) return true;
    return false;
}

CliResult cli(std::vector<std::string> args, const std::vector<std::string>& extra_lines = {}) {
    std::vector<std::string> lines = {kMaster};
    lines.insert(lines.end(), extra_lines.begin(), extra_lines.end());
    return run_cli_lines(std::move(args), lines);
}

}  // namespace

class FollowTest : public WindowTest {
protected:
    // The records the list shows.
    std::size_t visible_cards() const {
        return app->list_canvas() ? static_cast<std::size_t>(app->list_canvas()->records()->rowCount()) : 0;
    }
    bool listed(const std::string& id) const {
        return app->list_canvas() && app->list_canvas()->records()->row_of(id) >= 0;
    }
    std::string id_of(const std::string& title) const {
        for (const auto& e : fields_of(*app).vault->entries)
            if (e.title == title) return e.id;
        return {};
    }
};

// kalvor-cli adds and removes records while the window is open: the window follows within its
// event loop, keeping selection, filter, search text and the text being typed; a save of that
// edit then keeps both programs' changes, in the file and on the screen.
TEST_F(FollowTest, TheWindowFollowsAnotherProgramAndLosesNothing) {
    make_vault({PasswordEntry("Site A", "a", "1", "", "", CATEGORY_PERSONAL),
                PasswordEntry("Site B", "b", "2", "", "", CATEGORY_PERSONAL),
                PasswordEntry("Other C", "c", "3", "", "", CATEGORY_WORK)});
    start();
    login();
    app->_set_category_filter(CATEGORY_PERSONAL);
    fields_of(*app).search_var->set("Site");
    pump(SEARCH_DEBOUNCE_MS + 30);
    const std::string b = id_of("Site B");
    app->_select_entry(b);
    panel_of(*app)->title_var->set("Site B edited");  // typed, not saved yet
    ASSERT_EQ(visible_cards(), 2u);

    ASSERT_EQ(cli({"add", "--title", "Site D", "--category", CATEGORY_PERSONAL}, {"4"}).status, 0);
    ASSERT_EQ(cli({"rm", id_of("Site A")}).status, 0);
    ASSERT_TRUE(pump_until([this] {
        return has_title(*fields_of(*app).vault, "Site D") && !has_title(*fields_of(*app).vault, "Site A");
    }));
    EXPECT_EQ(fields_of(*app).selected_entry_id, b);
    EXPECT_EQ(fields_of(*app).active_category_filter, CATEGORY_PERSONAL);
    EXPECT_EQ(fields_of(*app).search_var->get(), "Site");
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site B edited");
    EXPECT_EQ(app->sidebar_count_var()->get(), "3 záznamy");
    EXPECT_EQ(visible_cards(), 2u);  // Site B, Site D
    EXPECT_TRUE(listed(id_of("Site D")));
    EXPECT_FALSE(listed(id_of("Site A")));

    app->_save_selected_entry();
    EXPECT_EQ(platform.boxes.back().message, app->_t("changes_saved"));
    EXPECT_EQ(titles_in_file(), (std::vector<std::string>{"Site B edited", "Other C", "Site D"}));

    // A change the window has not noticed yet is merged at the save all the same.
    app->_stop_watching_vault_file();
    ASSERT_EQ(cli({"add", "--title", "Site E", "--category", CATEGORY_PERSONAL}, {"5"}).status, 0);
    app->_select_entry(b);
    panel_of(*app)->username_var->set("b2");
    bool listed_under_the_box = false;  // the list shows the merged records before the box
    platform.while_open = [&](const TestPlatform::Box&) { listed_under_the_box = listed(id_of("Site E")); };
    app->_save_selected_entry();
    platform.while_open = nullptr;
    EXPECT_EQ(platform.boxes.back().message, app->_t("changes_saved"));
    EXPECT_TRUE(listed_under_the_box);
    EXPECT_EQ(app->sidebar_count_var()->get(), "4 záznamy");
    EXPECT_EQ(visible_cards(), 3u);  // the filter stays; the search text does not survive a rebuild
    EXPECT_EQ(fields_of(*app).selected_entry_id, b);
    EXPECT_EQ(titles_in_file(), (std::vector<std::string>{"Site B edited", "Other C", "Site D", "Site E"}));

    // A file that no longer opens with this key: the window keeps its records and says so once.
    app->_watch_vault_file();
    const std::size_t boxes = platform.boxes.size();
    const auto foreign = [] {
        write_file(TEMP_VAULT_FILE(), Fernet(base64url_encode(std::string(32, 'k'))).encrypt("[]"));
        std::filesystem::rename(TEMP_VAULT_FILE(), VAULT_FILE());
    };
    foreign();
    ASSERT_TRUE(pump_until([&] { return platform.boxes.size() > boxes; }));
    EXPECT_EQ(platform.boxes.back().title, "Soubor kalvoru se změnil");
    foreign();
    pump(300);
    EXPECT_EQ(platform.boxes.size(), boxes + 1);
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 4u);
    EXPECT_EQ(visible_cards(), 3u);
}

// Another program deletes a record before the one being edited, and the window has not noticed:
// the saved edit lands on the record with its id, not on the one now at its old place.
TEST_F(FollowTest, AnEditSavedAfterAnEarlierRecordWasDeletedElsewhereLandsOnItsRecord) {
    make_vault({PasswordEntry("Site X", "x", "1"), PasswordEntry("Site Y", "y", "2"),
                PasswordEntry("Site Z", "z", "3")});
    start();
    login();
    app->_stop_watching_vault_file();
    const std::string y = id_of("Site Y"), z = id_of("Site Z");
    ASSERT_EQ(cli({"rm", id_of("Site X")}).status, 0);

    app->_select_entry(y);
    panel_of(*app)->title_var->set("Site Y edited");
    app->_save_selected_entry();
    EXPECT_EQ(platform.boxes.back().message, app->_t("changes_saved"));
    Vault reader;
    reader.unlock(kMaster);
    ASSERT_EQ(reader.entries.size(), 2u);
    EXPECT_EQ(reader.entries[0].id, y);
    EXPECT_EQ(reader.entries[0].title, "Site Y edited");
    EXPECT_EQ(reader.entries[0].username, "y");
    EXPECT_EQ(reader.entries[1].id, z);
    EXPECT_EQ(reader.entries[1].title, "Site Z");
    EXPECT_EQ(reader.entries[1].password, "3");
}

// The records change under the list before it is rendered anew (another program deleted the first
// one and the vault reloaded the file): every card shows the record it named or nothing, and a
// press on a card chooses that record, never the one that moved into its place.
TEST_F(FollowTest, AListLeftBehindByAReloadShowsAndChoosesOnlyTheRecordsItNamed) {
    make_vault({PasswordEntry("Site X", "x", "1"), PasswordEntry("Site Y", "y", "2"),
                PasswordEntry("Site Z", "z", "3")});
    start();
    login();
    app->_stop_watching_vault_file();
    const RecordListModel* records = app->list_canvas()->records();
    ASSERT_EQ(records->rowCount(), 3);
    std::vector<std::pair<std::string, QString>> named;  // (id, title) of each row
    for (int row = 0; row < 3; ++row)
        named.emplace_back(records->id_at(row), records->index(row).data(Qt::DisplayRole).toString());
    ASSERT_EQ(cli({"rm", named[0].first}).status, 0);
    ASSERT_TRUE(fields_of(*app).vault->reload_if_changed());
    ASSERT_EQ(fields_of(*app).vault->entries.size(), 2u);

    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = records->index(row);
        EXPECT_EQ(index.data(ENTRY_ID_ROLE).toString().toStdString(), named[row].first);
        const QString shown = index.data(Qt::DisplayRole).toString();
        EXPECT_EQ(shown, row == 0 ? QString() : named[row].second);
        EXPECT_EQ(index.data(SUBTITLE_ROLE).isNull(), row == 0);
    }

    // The gone record's card: the window says it is gone and lists the file's records.
    const auto press = [&](int row) {
        QTest::mousePress(app->list_canvas()->viewport(), Qt::LeftButton, {},
                          app->list_canvas()->card_rect(row).center());
        pump();
    };
    fields_of(*app).selected_entry_id.reset();
    press(0);
    EXPECT_FALSE(fields_of(*app).selected_entry_id.has_value());
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().message, app->_t("missing_record"));
    EXPECT_EQ(app->list_canvas()->records()->rowCount(), 2);

    // Once more stale, the card of a record still there chooses exactly it.
    ASSERT_EQ(cli({"rm", named[1].first}).status, 0);
    ASSERT_TRUE(fields_of(*app).vault->reload_if_changed());
    const int z_row = app->list_canvas()->records()->row_of(named[2].first);
    ASSERT_EQ(z_row, 1);
    EXPECT_EQ(app->list_canvas()->records()->index(0).data(Qt::DisplayRole), QVariant());
    press(z_row);
    EXPECT_EQ(fields_of(*app).selected_entry_id, named[2].first);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Site Z");
}

// The user is typing in a record when another program changes or deletes that very record: the
// window follows the file, the typed text stays in the form, and leaving it still asks first.
TEST_F(FollowTest, TheRecordBeingEditedChangedOrDeletedElsewhereKeepsTheTypedText) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted elsewhere" : "changed elsewhere");
        make_vault({PasswordEntry("Site A", "a", "1"), PasswordEntry("Site B", "b", "2")});
        start();
        login();
        const std::string a = id_of("Site A"), b = id_of("Site B");
        app->_select_entry(b);
        panel_of(*app)->title_var->set("B typed");
        panel_of(*app)->username_var->set("typed user");

        Vault other;
        other.unlock(kMaster);
        if (deleted)
            other.delete_entry(b);
        else
            other.update(b, PasswordEntry("B elsewhere", "other user", "9"));
        ASSERT_TRUE(pump_until([&] {
            const PasswordEntry* now = fields_of(*app).vault->find_by_id(b);
            return deleted ? now == nullptr : now && now->title == "B elsewhere";
        }));
        EXPECT_EQ(fields_of(*app).selected_entry_id, b);
        EXPECT_EQ(panel_of(*app)->title_var->get(), "B typed");
        EXPECT_EQ(panel_of(*app)->username_var->get(), "typed user");

        QString question;
        const auto answered = answer_next_dialog(Qt::Key_Escape, &question);
        app->_select_entry(a);
        ASSERT_TRUE(pump_until([&] { return *answered; }));
        EXPECT_EQ(question, "Neuložené změny");
        EXPECT_EQ(fields_of(*app).selected_entry_id, b);
        EXPECT_EQ(panel_of(*app)->title_var->get(), "B typed");

        app.reset();
        pump();
        std::filesystem::remove_all(APP_DIR());
    }
}

// A change that cannot be written leaves a whole list that agrees with the file: the vault takes
// back its revision with its records.
TEST_F(FollowTest, AFailedWriteLeavesTheListWholeAndAsTheFileHasIt) {
    std::vector<PasswordEntry> many;
    for (int i = 0; i < 600; ++i) many.emplace_back("Site " + std::to_string(i), "u", "p");
    make_vault(many);
    start();
    login();
    std::filesystem::create_directory(TEMP_VAULT_FILE());

    app->_new_entry();
    panel_of(*app)->title_var->set("Unsaved");
    panel_of(*app)->password_var->set("pw");
    app->_add_entry_from_form();
    EXPECT_EQ(platform.boxes.back().title, "Nelze uložit");
    EXPECT_NE(platform.boxes.back().message.indexOf("vault.dat.tmp: v cestě je složka."), -1)
        << platform.boxes.back().message.toStdString();
    EXPECT_EQ(platform.boxes.back().message.indexOf("Is a directory"), -1);
    EXPECT_EQ(visible_cards(), 600u);

    const std::string first = fields_of(*app).vault->entries.front().id;
    answer_next_dialog(Qt::Key_Return);  // the record that could not be saved: yes, drop it
    app->_select_entry(first);
    app->_refresh_list();
    panel_of(*app)->title_var->set("Changed");
    app->_save_selected_entry();
    EXPECT_EQ(platform.boxes.back().title, "Nelze uložit");
    EXPECT_EQ(visible_cards(), 600u);
    EXPECT_EQ(app->sidebar_count_var()->get(), "600 záznamů");
    EXPECT_EQ(fields_of(*app).vault->entries.front().title, "Site 0");
}

// Secrets the window shows are overwritten where they lie: the login fields once the unlock is
// done, the detail form's values at the lock.
TEST_F(FollowTest, TextsOfSecretsAreOverwritten) {
    make_vault({PasswordEntry("Bank", "me", "secret pw 1", "https://bank.example", "note")});
    start();
    login_of(*app)->master_password_var.set(QString::fromStdString(kMaster));
    const QString typed = login_of(*app)->master_password_var.get();  // shares the field's buffer
    app->_unlock_vault();
    pump();
    ASSERT_TRUE(fields_of(*app).is_unlocked);
    EXPECT_EQ(typed, QString(static_cast<qsizetype>(kMaster.size()), QChar(u'\0')));
    EXPECT_EQ(login_of(*app), nullptr);  // the login screen went, with its values

    // The copy kept for the clipboard's clearing is overwritten, the form's password is not.
    app->_copy_password();
    ASSERT_TRUE(fields_of(*app).last_copied_password);
    const QString copied = *fields_of(*app).last_copied_password;
    app->_clear_clipboard_if_unchanged();
    EXPECT_EQ(copied, QString(11, QChar(u'\0')));
    EXPECT_EQ(panel_of(*app)->password_var->get(), "secret pw 1");

    const QString password = panel_of(*app)->password_var->get();
    const QString title = panel_of(*app)->title_var->get();
    ASSERT_EQ(password, "secret pw 1");
    app->_lock_application(false);
    pump();
    EXPECT_EQ(password, QString(11, QChar(u'\0')));
    EXPECT_EQ(title, QString(4, QChar(u'\0')));
    EXPECT_EQ(panel_of(*app), nullptr);  // the form went with its screen
}

// A data directory that is a link is refused before the window reads anything from it (its
// settings included); the program entry shows the message in the start-up error box.
TEST(StartUp, AnUnsafeDataDirectoryIsRefusedBeforeAnythingIsRead) {
    TempHome home;
    const std::filesystem::path elsewhere = home.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    write_file(elsewhere / "settings.json", settings_document("pink", "en"));
    std::filesystem::create_directory_symlink(elsewhere, APP_DIR());
    TestPlatform platform;
    try {
        PasswordManagerApp app(&platform);
        ADD_FAILURE() << "the window started on a linked data directory";
    } catch (const VaultStateError& e) {
        EXPECT_NE(std::string(e.what()).find("symbolický odkaz"), std::string::npos) << e.what();
    }
}
