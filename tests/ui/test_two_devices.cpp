// SPDX-License-Identifier: GPL-3.0-or-later
// One vault on two devices kept equal by two real Syncthing instances on this machine. Changes made
// while the link is down become a conflict copy; kalvor-cli merge (first round), the window at its
// unlock (second round) and the open window when the copy arrives (third round) merge it, and both
// devices end with the same, complete records.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "core/vault/paths.hpp"
#include "support/cli_runner.hpp"
#include "syncthing_device.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "společné heslo";

bool wait_for(const std::function<bool()>& condition, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::vector<fs::path> conflict_copies(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(folder, ec))
        if (f.path().filename().string().starts_with("vault.sync-conflict-")) found.push_back(f.path());
    return found;
}

std::string bytes_or_none(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) ? read_file(file) : std::string("(none)");
}

}  // namespace

class TwoDevices : public ::testing::Test {
protected:
    TempHome temp;  // HOME for whatever runs between the devices' turns
    fs::path home_a = temp.path() / "a", home_b = temp.path() / "b";
    fs::path folder_a = home_a / ".zuvozo_dozodiva_rarerud";  // A keeps the vault where it always was
    fs::path folder_b = home_b / "Sync";                      // B in a folder chosen in its settings
    std::unique_ptr<SyncthingDevice> sync_a, sync_b;

    void SetUp() override {
        int missing = 0;
        shell_output("command -v syncthing && command -v curl", &missing);
        ASSERT_EQ(missing, 0) << "syncthing and curl are needed (./test installs them)";
        fs::create_directories(folder_a);
        fs::permissions(folder_a, fs::perms::owner_all);
        fs::create_directories(folder_b);
        fs::permissions(folder_b, fs::perms::owner_all);
        on(home_b, [&] { save_vault_location(folder_b); });
        sync_a = std::make_unique<SyncthingDevice>(temp.path() / "syncthing-a", "a");
        sync_b = std::make_unique<SyncthingDevice>(temp.path() / "syncthing-b", "b");
        sync_a->start(folder_a, *sync_b);
        sync_b->start(folder_b, *sync_a);
        ASSERT_TRUE(wait_for([&] { return sync_a->connected_to(*sync_b) && sync_b->connected_to(*sync_a); }))
            << "the two instances did not connect";
    }
    void TearDown() override {
        // Every process this test started ends here, passed or failed.
        if (sync_a) sync_a->stop();
        if (sync_b) sync_b->stop();
    }

    static void on(const fs::path& home, const std::function<void()>& act) {
        const std::string before = std::getenv("HOME");
        ::setenv("HOME", home.c_str(), 1);
        act();
        ::setenv("HOME", before.c_str(), 1);
    }
    static CliResult cli(const fs::path& home, std::vector<std::string> args,
                         std::vector<std::string> lines = {kPassword}) {
        CliResult result;
        on(home, [&] { result = run_cli_lines(std::move(args), lines); });
        return result;
    }
    static std::set<std::string> titles(const fs::path& home) {
        const CliResult listed = cli(home, {"ls"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::set<std::string> out;
        std::size_t at = 0;
        for (std::size_t end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = listed.out.substr(at, end - at);
            const auto tab = line.find('\t');
            out.insert(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
        }
        return out;
    }
    std::string id_of(const std::string& title) {
        const CliResult listed = cli(home_a, {"ls"});
        const auto at = listed.out.find("\t" + title + "\t");
        return listed.out.substr(listed.out.rfind('\n', at) + 1, at - listed.out.rfind('\n', at) - 1);
    }
    // Both devices hold the same vault file and nothing is left to sync.
    bool equal_and_idle() const {
        const std::string a = bytes_or_none(folder_a / "vault.dat");
        return a != "(none)" && a == bytes_or_none(folder_b / "vault.dat") && sync_a->idle() &&
               sync_b->idle();
    }
    void cut_link() {
        sync_a->pause_peer(*sync_b);
        sync_b->pause_peer(*sync_a);
        ASSERT_TRUE(
            wait_for([&] { return !sync_a->connected_to(*sync_b) && !sync_b->connected_to(*sync_a); }));
    }
    // Brings the link back once both have seen their own changes, and waits for the conflict copy.
    void restore_link_until_conflict() {
        sync_a->scan();
        sync_b->scan();
        sync_a->resume_peer(*sync_b);
        sync_b->resume_peer(*sync_a);
        ASSERT_TRUE(wait_for([&] {
            return conflict_copies(folder_a).size() == 1 && conflict_copies(folder_b).size() == 1 &&
                   equal_and_idle();
        })) << "no conflict copy on both devices";
    }
    // After a merge: the same file on both, and the conflict copy gone from both.
    void wait_until_merged_everywhere() {
        ASSERT_TRUE(wait_for([&] {
            return conflict_copies(folder_a).empty() && conflict_copies(folder_b).empty() && equal_and_idle();
        })) << "the merge did not reach both devices";
    }
};

TEST_F(TwoDevices, ChangesMadeApartAreMergedByTheCliAndByTheWindowAndBothDevicesAgree) {
    ASSERT_EQ(cli(home_a, {"init"}, {kPassword, kPassword}).status, 0);
    for (const char* title : {"Společný 1", "Společný 2", "Společný 3"})
        ASSERT_EQ(cli(home_a, {"add", "--title", title}, {kPassword, "x"}).status, 0);
    ASSERT_TRUE(wait_for([&] { return equal_and_idle(); })) << "the first sync did not happen";
    EXPECT_EQ(titles(home_b), (std::set<std::string>{"Společný 1", "Společný 2", "Společný 3"}));
    // Each device's .stignore keeps its lock and unfinished writes at home.
    for (const fs::path& folder : {folder_a, folder_b})
        EXPECT_NE(bytes_or_none(folder / ".stignore").find("\nvault.lock\n~vault.dat.tmp\n"),
                  std::string::npos)
            << folder;

    // Round 1: apart, A adds one and deletes one, B adds one; the CLI on A merges.
    cut_link();
    ASSERT_EQ(cli(home_a, {"add", "--title", "Jen na A"}, {kPassword, "a"}).status, 0);
    ASSERT_EQ(cli(home_a, {"rm", id_of("Společný 2")}).status, 0);
    ASSERT_EQ(cli(home_b, {"add", "--title", "Jen na B"}, {kPassword, "b"}).status, 0);
    restore_link_until_conflict();
    const CliResult merged = cli(home_a, {"merge"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(merged.out.starts_with("Sloučeno ze souboru vault.sync-conflict-")) << merged.out;
    wait_until_merged_everywhere();
    const std::set<std::string> after_first = {"Společný 1", "Společný 3", "Jen na A", "Jen na B"};
    EXPECT_EQ(titles(home_a), after_first);
    EXPECT_EQ(titles(home_b), after_first);

    // Round 2: apart again; B's window merges at its unlock.
    cut_link();
    ASSERT_EQ(cli(home_a, {"add", "--title", "Druhé na A"}, {kPassword, "a2"}).status, 0);
    ASSERT_EQ(cli(home_a, {"rm", id_of("Jen na B")}).status, 0);
    ASSERT_EQ(cli(home_b, {"add", "--title", "Druhé na B"}, {kPassword, "b2"}).status, 0);
    restore_link_until_conflict();
    const std::set<std::string> after_second = {"Společný 1", "Společný 3", "Jen na A", "Druhé na A",
                                                "Druhé na B"};
    TestPlatform platform;
    std::unique_ptr<PasswordManagerApp> app;
    // The window's HOME is B's while it lives; `on` puts it back after each turn of A.
    const std::string home_before = std::getenv("HOME");
    ::setenv("HOME", home_b.c_str(), 1);
    const auto shown_titles = [&app] {
        std::set<std::string> shown;
        for (const PasswordEntry* e : app->_filtered_entries()) shown.insert(e->title);
        return shown;
    };
    app = std::make_unique<PasswordManagerApp>(&platform);
    app->show();
    login_of(*app)->master_password_var.set(QString::fromStdString(kPassword));
    app->_unlock_vault();
    pump();
    ASSERT_TRUE(fields_of(*app).is_unlocked);
    EXPECT_EQ(shown_titles(), after_second);
    ASSERT_TRUE(app->list_canvas());
    EXPECT_EQ(app->list_canvas()->records()->rowCount(), static_cast<int>(after_second.size()));
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_TRUE(
        platform.boxes.back().message.startsWith(QStringLiteral("Sloučeno ze souboru vault.sync-conflict-")))
        << platform.boxes.back().message.toStdString();
    // Waits with the window's events running.
    const auto pump_for = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition() && std::chrono::steady_clock::now() < deadline) pump(100);
        return condition();
    };
    ASSERT_TRUE(pump_for([&] {
        return conflict_copies(folder_a).empty() && conflict_copies(folder_b).empty() && equal_and_idle();
    })) << "the window's merge did not reach both devices";
    EXPECT_EQ(titles(home_a), after_second);

    // Round 3: B's window stays open while the link is down and comes back; its watcher sees the
    // conflict copy arrive and merges it, and the list shows the merged records.
    cut_link();
    ASSERT_EQ(cli(home_a, {"add", "--title", "Třetí na A"}, {kPassword, "a3"}).status, 0);
    ASSERT_EQ(cli(home_b, {"add", "--title", "Třetí na B"}, {kPassword, "b3"}).status, 0);
    ASSERT_TRUE(pump_for([&] { return shown_titles().contains("Třetí na B"); }))
        << "the window follows the file";
    const std::size_t boxes_before = platform.boxes.size();
    sync_a->scan();
    sync_b->scan();
    sync_a->resume_peer(*sync_b);
    sync_b->resume_peer(*sync_a);
    std::set<std::string> after_third = after_second;
    after_third.insert({"Třetí na A", "Třetí na B"});
    ASSERT_TRUE(pump_for([&] {
        return shown_titles() == after_third && conflict_copies(folder_a).empty() &&
               conflict_copies(folder_b).empty() && equal_and_idle();
    })) << "the open window did not merge what came back";
    EXPECT_EQ(app->list_canvas()->records()->rowCount(), static_cast<int>(after_third.size()));
    ASSERT_GT(platform.boxes.size(), boxes_before);
    EXPECT_TRUE(
        platform.boxes.back().message.startsWith(QStringLiteral("Sloučeno ze souboru vault.sync-conflict-")));
    app.reset();
    pump();
    ::setenv("HOME", home_before.c_str(), 1);
    EXPECT_EQ(titles(home_a), after_third);
    EXPECT_EQ(titles(home_b), after_third);
}
