// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/vault/file_io.hpp"
#include "core/vault/paths.hpp"
#include "ui/screens/save_runner.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

std::vector<PasswordEntry> numbered(int count) {
    std::vector<PasswordEntry> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back("Site " + std::to_string(i), "user" + std::to_string(i), "pw" + std::to_string(i));
    return out;
}

// The titles VAULT_FILE holds now, read by a vault of its own.
std::vector<std::string> titles_on_disk() {
    Vault reader;
    reader.unlock(kMaster);
    std::vector<std::string> titles;
    for (const auto& entry : reader.entries) titles.push_back(entry.title);
    return titles;
}

bool has_title(const std::vector<std::string>& titles, const std::string& title) {
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

}  // namespace

// The write is held up for real: another writer holds the vault's lock, as a second program saving
// at the same moment does, and lets it go once the test has looked at the window.
class BackgroundSaveTest : public WindowTest {
protected:
    std::unique_ptr<DirectoryLock> other_writer;

    void SetUp() override {
        make_vault(numbered(30));
        start();
        login();
        ASSERT_TRUE(fields_of(*app).selected_entry_id);
        // The write waits for the other writer as long as a slow machine needs to look.
        fields_of(*app).vault->lock_wait_ms = 60000;
        other_writer = std::make_unique<DirectoryLock>(LOCK_FILE(), 0);
    }
    QPushButton* save_button() const {
        return app->detail_container()->findChild<QPushButton*>(QStringLiteral("save_button"));
    }
    // Calls `look` once from the window's event loop while a write runs; then the other writer lets
    // go. Returns how often the event loop turned during the write.
    std::shared_ptr<int> while_saving(const std::function<void()>& look) {
        auto turns = std::make_shared<int>(0);
        auto looking = std::make_shared<bool>(false);
        auto* timer = new QTimer(app.get());
        QObject::connect(timer, &QTimer::timeout, app.get(), [this, timer, turns, looking, look] {
            if (!fields_of(*app).save_runner->running() || *looking) return;
            if ((*turns)++ == 0) {
                *looking = true;
                look();
                *looking = false;
            } else if (*turns == 5) {
                other_writer.reset();
                timer->deleteLater();
            }
        });
        timer->start(1);
        return turns;
    }
};

TEST_F(BackgroundSaveTest, TheWindowAnswersDuringASaveThatTakesTheFormAsItWasAndReportsOnceOnDisk) {
    const auto before = titles_on_disk();
    panel_of(*app)->title_var->set(QStringLiteral("Renamed"));
    std::optional<bool> saved_when_told;
    platform.while_open = [&](const TestPlatform::Box&) {
        if (!saved_when_told) saved_when_told = has_title(titles_on_disk(), "Renamed");
    };
    const QString idle_text = save_button()->text();
    const auto turns = while_saving([&] {
        EXPECT_EQ(save_button()->text(), app->_t("save_busy"));
        EXPECT_FALSE(save_button()->isEnabled());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        EXPECT_TRUE(platform.boxes.empty()) << "no outcome before the write is done";
        EXPECT_EQ(titles_on_disk(), before);
        // Typing into the form does not reach it, nor does a second save or another record.
        QTest::keyClicks(panel_of(*app)->title_entry, "xyz");
        EXPECT_EQ(panel_of(*app)->title_var->get(), QStringLiteral("Renamed"));
        const std::string shown = *fields_of(*app).selected_entry_id;
        app->_save_selected_entry();
        app->_select_entry(fields_of(*app).vault->entries[3].id);
        EXPECT_EQ(*fields_of(*app).selected_entry_id, shown);
        // The search answers meanwhile and the list paints from the records it has.
        QTest::keyClicks(app->search_entry(), "site 2");
        pump();
        EXPECT_EQ(list_rows(), 11);  // Site 2, Site 20..29
        app->list_canvas()->viewport()->repaint();
    });
    QTest::mouseClick(save_button(), Qt::LeftButton);
    EXPECT_GE(*turns, 5);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].message, app->_t("changes_saved"));
    EXPECT_EQ(saved_when_told, true);
    const auto after = titles_on_disk();
    EXPECT_TRUE(has_title(after, "Renamed"));
    EXPECT_FALSE(has_title(after, "Renamedxyz"));
    EXPECT_EQ(after.size(), before.size()) << "one save, not two";
    // The window is itself again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_NE(save_button(), nullptr);
    EXPECT_EQ(save_button()->text(), idle_text);
    EXPECT_TRUE(app->detail_container()->isEnabled());
}

// A lock or closing the window asked for during a save waits for the write, and the change is kept.
TEST_F(BackgroundSaveTest, ALockOrACloseDuringASaveWaitsForTheWrite) {
    struct Case {
        const char* name;
        std::function<void(PasswordManagerApp&)> ask;
        std::function<bool(PasswordManagerApp&)> done;
    };
    const Case cases[] = {
        {"lock", [](PasswordManagerApp& a) { a._lock_application(false); },
         [](PasswordManagerApp& a) {
             return !fields_of(a).is_unlocked && fields_of(a).vault->entries.empty();
         }},
        {"inactivity lock", [](PasswordManagerApp& a) { a._auto_lock_due_to_inactivity(); },
         [](PasswordManagerApp& a) {
             return !fields_of(a).is_unlocked && fields_of(a).vault->entries.empty();
         }},
        {"close", [](PasswordManagerApp& a) { EXPECT_FALSE(a.close()); },
         [](PasswordManagerApp& a) { return !a.isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!fields_of(*app).is_unlocked) login();
        if (!other_writer) other_writer = std::make_unique<DirectoryLock>(LOCK_FILE(), 0);
        const std::string title = std::string("Changed by ") + c.name;
        panel_of(*app)->title_var->set(QString::fromStdString(title));
        while_saving([&] {
            c.ask(*app);
            EXPECT_TRUE(fields_of(*app).is_unlocked);
            EXPECT_TRUE(app->isVisible());
            EXPECT_FALSE(fields_of(*app).vault->entries.empty());
        });
        app->_save_selected_entry();
        EXPECT_TRUE(pump_until([&] { return c.done(*app); }));
        EXPECT_TRUE(has_title(titles_on_disk(), title));
    }
}

// A write that cannot be made (the other writer keeps the lock) is reported once it gave up, and the
// window takes input again with the typed text kept.
TEST_F(BackgroundSaveTest, AFailedWriteGivesTheWindowBack) {
    fields_of(*app).vault->lock_wait_ms = 100;
    panel_of(*app)->title_var->set(QStringLiteral("Not saved"));
    bool seen_busy = false;
    auto* timer = new QTimer(app.get());
    QObject::connect(timer, &QTimer::timeout, app.get(),
                     [&] { seen_busy |= fields_of(*app).save_runner->running(); });
    timer->start(1);
    app->_save_selected_entry();
    delete timer;
    EXPECT_TRUE(seen_busy);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].title, app->_t("cannot_save_title"));
    EXPECT_FALSE(fields_of(*app).save_runner->running());
    EXPECT_TRUE(app->detail_container()->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(panel_of(*app)->title_var->get(), QStringLiteral("Not saved"));
    other_writer.reset();
    app->_save_selected_entry();
    EXPECT_TRUE(has_title(titles_on_disk(), "Not saved"));
}

// The search texts of a large vault are made right after the unlock; a search typed at once finds
// what a search of a vault that made none finds.
TEST_F(WindowTest, TheFirstSearchAfterTheUnlockOfALargeVaultFindsWhatALaterOneFinds) {
    // Enough records for the texts to be made in parts at the same time.
    static_assert(SEARCH_PREPARE_MIN_RECORDS <= 20000);
    make_vault(numbered(20000));
    start();
    login_of(*app)->master_password_var.set(QString::fromStdString(kMaster));
    app->_unlock_vault();
    // No events in between: the texts are still being made, or only just done.
    fields_of(*app).search_var->set(QStringLiteral("SITE 1999"));
    app->_run_scheduled_refresh_list();
    EXPECT_EQ(list_rows(), 11);  // Site 1999, Site 19990..19999
    fields_of(*app).search_var->set(QStringLiteral("user1234"));
    app->_run_scheduled_refresh_list();
    EXPECT_EQ(list_rows(), 11);  // user1234, user12340..12349
}
