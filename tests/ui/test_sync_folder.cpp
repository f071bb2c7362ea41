// SPDX-License-Identifier: GPL-3.0-or-later
// The window with its vault in a folder of the user's choice, and the conflict copies a sync engine
// leaves there: the settings row that moves the vault, and the merges at the unlock and while open.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "core/vault/paths.hpp"
#include "support/cli_runner.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;
namespace fs = std::filesystem;

namespace {

const char* const kCopyName = "vault.sync-conflict-20261221-082121-DMFK4K3.dat";

// A copy of the vault file with `change` made to its records, put in place as an engine does
// (written beside, then renamed), while vault.dat stays as it was.
void make_conflict_copy(const fs::path& name, const std::function<void(Vault&)>& change,
                        const std::string& password = kMaster) {
    const std::string original = read_file(VAULT_FILE());
    {
        Vault other;
        other.unlock(password);
        change(other);
    }
    const std::string changed = read_file(VAULT_FILE());
    write_file(VAULT_FILE(), original);
    write_file(VAULT_DIR() / ".engine.tmp", changed);
    fs::rename(VAULT_DIR() / ".engine.tmp", VAULT_DIR() / name);
}

std::vector<std::string> conflict_copies_left() {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(VAULT_DIR()))
        if (f.path().filename().string().starts_with("vault.sync-conflict-"))
            names.push_back(f.path().filename());
    return names;
}

}  // namespace

class SyncFolderTest : public WindowTest {
protected:
    QDialog* settings() {
        app->_open_settings_dialog();
        pump();
        return app->findChild<QDialog*>("settings_dialog");
    }
    int boxes_titled(const QString& title) const {
        int n = 0;
        for (const auto& b : platform.boxes) n += b.title == title;
        return n;
    }
};

TEST_F(SyncFolderTest, TheSettingsRowMovesTheVaultToAnEmptyFolderOrOpensTheVaultOfAnother) {
    make_vault({PasswordEntry("Pošta", "jana", "1"), PasswordEntry("Banka", "jana", "2")});
    const std::string original = read_file(VAULT_FILE());
    start();
    login();
    ASSERT_EQ(list_rows(), 2);

    QDialog* d = settings();
    ASSERT_TRUE(d);
    auto* field = d->findChild<QLineEdit*>("vault_folder");
    auto* choose = d->findChild<QPushButton*>("choose_vault_folder");
    ASSERT_TRUE(field && choose);
    EXPECT_EQ(field->text().toStdString(), APP_DIR().string());
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Složka kalvoru"));
    EXPECT_EQ(choose->accessibleName(), QStringLiteral("Vybrat složku kalvoru"));
    bool labelled = false;
    for (auto* label : d->findChildren<QLabel*>()) labelled |= label->buddy() == field;
    EXPECT_TRUE(labelled);

    // Cancelling the folder dialog keeps the folder; a refused one keeps the dialog open.
    platform.next_directory.clear();
    choose->click();
    EXPECT_EQ(field->text().toStdString(), APP_DIR().string());
    const fs::path open_to_all = home.path() / "open";
    fs::create_directory(open_to_all);
    fs::permissions(open_to_all, fs::perms::all);
    platform.next_directory = QString::fromStdString(open_to_all.string());
    choose->click();
    d->findChild<QPushButton*>("save")->click();
    pump();
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().title, QStringLiteral("Složku nelze použít"));
    EXPECT_NE(platform.boxes.back().message.indexOf(QStringLiteral("chmod go-w")), -1);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(VAULT_DIR(), APP_DIR());
    EXPECT_FALSE(fs::exists(SETTINGS_FILE())) << "nothing saved";

    // An empty folder: the open vault is copied in and stays open there.
    const fs::path empty = home.path() / "Sync" / "kalvor";
    fs::create_directories(empty);
    platform.next_directory = QString::fromStdString(empty.string());
    choose->click();
    d->findChild<QPushButton*>("save")->click();
    pump();
    EXPECT_EQ(platform.boxes.back().message, QStringLiteral("Nastavení bylo uloženo."));
    EXPECT_EQ(VAULT_DIR(), empty);
    EXPECT_EQ(read_file(empty / "vault.dat"), original);
    EXPECT_TRUE(fields_of(*app).is_unlocked);
    EXPECT_EQ(list_rows(), 2);
    EXPECT_EQ(read_file(SETTINGS_FILE()), "{\n  \"color_scheme\": \"petroleum\",\n  \"language\": \"cs\"\n}");
    // The next change goes to the new place; the old file stays as it was.
    fields_of(*app).vault->add(PasswordEntry("Nový", "", "3"));
    EXPECT_EQ(read_file(APP_DIR() / "vault.dat"), original);
    EXPECT_NE(read_file(empty / "vault.dat"), original);

    // A folder that holds another vault: the window locks and its login opens that one.
    const fs::path theirs = home.path() / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(run_cli_lines({"init", "--dir", theirs.string()}, {"jiné heslo 9", "jiné heslo 9"}).status, 0);
    ASSERT_EQ(
        run_cli_lines({"add", "--dir", theirs.string(), "--title", "Cizí"}, {"jiné heslo 9", "x"}).status, 0);
    d = settings();
    platform.next_directory = QString::fromStdString(theirs.string());
    d->findChild<QPushButton*>("choose_vault_folder")->click();
    d->findChild<QPushButton*>("save")->click();
    pump();
    EXPECT_FALSE(fields_of(*app).is_unlocked);
    EXPECT_EQ(fields_of(*app).current_view, QStringLiteral("login"));
    EXPECT_EQ(platform.boxes.back().message, QStringLiteral("Nastavení bylo uloženo."));
    EXPECT_EQ(VAULT_DIR(), theirs);
    login("jiné heslo 9");
    ASSERT_TRUE(fields_of(*app).is_unlocked);
    EXPECT_EQ(list_rows(), 1);
}

TEST_F(SyncFolderTest, ConflictCopiesAreMergedAtTheUnlockAndWhenTheyAppearAndShownOnce) {
    make_vault({PasswordEntry("Společný 1", "", "1"), PasswordEntry("Společný 2", "", "2")});
    make_conflict_copy(kCopyName, [](Vault& v) { v.add(PasswordEntry("Jen v kopii", "", "3")); });
    start();
    login();
    ASSERT_TRUE(fields_of(*app).is_unlocked);
    EXPECT_EQ(list_rows(), 3);
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().title, QStringLiteral("Sloučeno"));
    EXPECT_EQ(platform.boxes.back().message,
              QStringLiteral("Sloučeno ze souboru %1: přidáno 1, změněno 0, smazáno 0, v konfliktu 0")
                  .arg(kCopyName));
    EXPECT_TRUE(conflict_copies_left().empty());

    // While the window is open: the same record changed here and in the copy. Both are kept; the
    // copy's is findable by the word "konflikt".
    const std::string id = fields_of(*app).vault->entries[0].id;
    platform.boxes.clear();
    {
        // This device's change, written while the engine is still busy with the other one's.
        Vault here;
        here.unlock(kMaster);
        here.update(id, PasswordEntry("Společný 1", "tady", "1"));
    }
    ASSERT_TRUE(pump_until([&] { return fields_of(*app).vault->find_by_id(id)->username == "tady"; }));
    make_conflict_copy("vault.sync-conflict-20261221-090000-ABCDEFG.dat", [&id](Vault& v) {
        PasswordEntry changed = *v.find_by_id(id);
        changed.username = "jinde";
        v.update(id, changed);
    });
    ASSERT_TRUE(pump_until([&] { return boxes_titled(QStringLiteral("Sloučeno")) == 1; }));
    EXPECT_NE(platform.boxes.back().message.indexOf(QStringLiteral("v konfliktu 1")), -1)
        << platform.boxes.back().message.toStdString();
    EXPECT_EQ(list_rows(), 4);
    fields_of(*app).search_var->set(QStringLiteral("konflikt"));
    ASSERT_TRUE(pump_until([&] { return list_rows() == 1; }));
    EXPECT_TRUE(conflict_copies_left().empty());
}

TEST_F(SyncFolderTest, ACopyUnderAnotherMasterPasswordAsksForItOnce) {
    make_vault({PasswordEntry("Společný", "", "1")});
    // A vault of another salt and password, as after a change of the master password elsewhere.
    const fs::path elsewhere = home.path() / "elsewhere";
    fs::create_directory(elsewhere);
    ASSERT_EQ(run_cli_lines({"init", "--dir", elsewhere.string()}, {"druhé heslo 7", "druhé heslo 7"}).status,
              0);
    ASSERT_EQ(
        run_cli_lines({"add", "--dir", elsewhere.string(), "--title", "Odjinud"}, {"druhé heslo 7", "x"})
            .status,
        0);
    fs::copy_file(elsewhere / "vault.dat", VAULT_DIR() / kCopyName);

    // Cancelled: the copy stays, said once; a later notice of the folder does not ask again.
    start();
    QString asked;
    auto answered = answer_next_dialog(Qt::Key_Escape, &asked);
    login();
    ASSERT_TRUE(pump_until([&] { return *answered; }));
    EXPECT_EQ(asked, QStringLiteral("Heslo jiné verze kalvoru"));
    EXPECT_EQ(boxes_titled(QStringLiteral("Soubor nebyl sloučen")), 1);
    EXPECT_EQ(conflict_copies_left().size(), 1u);
    write_file(VAULT_DIR() / "unrelated.txt", "a change of the folder");
    pump(300);
    EXPECT_EQ(boxes_titled(QStringLiteral("Soubor nebyl sloučen")), 1);
    EXPECT_FALSE(QApplication::activeModalWidget());

    // At the next unlock it is asked for again, and the right password merges it.
    app->_lock_application(false);
    QTimer::singleShot(20, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        auto* field = dialog->findChild<QLineEdit*>("conflict_password");
        EXPECT_EQ(field->accessibleName(), QStringLiteral("Heslo souboru"));
        field->setText(QStringLiteral("druhé heslo 7"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    login();
    ASSERT_TRUE(pump_until([&] { return boxes_titled(QStringLiteral("Sloučeno")) == 1; }));
    EXPECT_EQ(list_rows(), 2);
    EXPECT_TRUE(conflict_copies_left().empty());
}
