// SPDX-License-Identifier: GPL-3.0-or-later
// The window's ways out: restoring an earlier version of the vault, and the CSV export.
#include <sys/stat.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "core/import/chrome_csv.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

const std::string kOldMaster = "older horse 0";

// Backups under a password older than the current one, as a device that changed the password
// elsewhere leaves them: a change of password here re-encrypts the backups the old password opens,
// so those there before the change are kept aside across it and put back as they were.
template <class Change>
void keeping_backups_as_they_were(Change change) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& b : list_backups()) kept.emplace_back(b.name, read_file(BACKUP_DIR() / b.name));
    change();
    for (const auto& [name, bytes] : kept) write_file(BACKUP_DIR() / name, bytes);
}

QDialog* visible_dialog(PasswordManagerApp& app, const char* name) {
    for (auto* d : app.findChildren<QDialog*>(QString::fromUtf8(name)))
        if (d->isVisible()) return d;
    return nullptr;
}

}  // namespace

class BackupsWindowTest : public WindowTest {};

TEST_F(BackupsWindowTest, RestoresABackupFromBeforeAChangeOfPasswordAndRebuildsTheList) {
    {
        Vault vault;
        vault.unlock(kOldMaster);                                               // nothing kept
        vault.add(PasswordEntry("Mail", "me", "pw1", "https://mail.example"));  // keeps: empty
        vault.add(PasswordEntry("Bank", "me", "pw2", "https://bank.example"));  // keeps: Mail
        keeping_backups_as_they_were([&] { vault.change_master_password(kOldMaster, kMaster); });
        // keeps: Mail, Bank, re-encrypted under the new password
        vault.add(
            PasswordEntry("Shop", "me", "pw3", "https://shop.example"));  // keeps: the same, new password
    }
    start();
    login();
    ASSERT_EQ(fields_of(*app).vault->entries.size(), 3u);

    app->_open_settings_dialog();
    pump();
    QDialog* settings = visible_dialog(*app, "settings_dialog");
    ASSERT_NE(settings, nullptr);
    settings->findChild<QPushButton*>("open_restore_backup")->click();
    pump();
    QDialog* dialog = visible_dialog(*app, "restore_backup_dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(visible_dialog(*app, "settings_dialog"), nullptr);
    auto* list = dialog->findChild<QListWidget*>("backup_list");
    ASSERT_EQ(list->count(), 4);
    EXPECT_TRUE(list->item(0)->text().endsWith("·  2 záznamy")) << list->item(0)->text().toStdString();
    EXPECT_TRUE(list->item(1)->text().endsWith("·  2 záznamy")) << list->item(1)->text().toStdString();
    for (int i = 2; i < 4; ++i) EXPECT_TRUE(list->item(i)->text().endsWith("·  jiné hlavní heslo"));
    const auto backups = list_backups();
    EXPECT_EQ(list->item(2)->data(Qt::UserRole).toString().toStdString(), backups[2].name);

    // The one with Mail alone, written under the old password: its password is asked for, then
    // the restore is confirmed.
    list->setCurrentRow(2);
    QString password_title, question;
    QTimer::singleShot(20, [&] {
        QWidget* prompt = QApplication::activeModalWidget();
        ASSERT_NE(prompt, nullptr);
        password_title = prompt->windowTitle();
        prompt->findChild<QLineEdit*>("backup_password")->setText(QString::fromStdString(kOldMaster));
        answer_next_dialog(Qt::Key_Return, &question);
        QTest::keyClick(prompt->findChild<QLineEdit*>("backup_password"), Qt::Key_Return);
    });
    dialog->findChild<QPushButton*>("restore")->click();
    pump(40);
    EXPECT_EQ(password_title, "Heslo zálohy");
    EXPECT_EQ(question, "Potvrzení obnovení");
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().message, "Kalvor byl obnoven ze zálohy (1 záznam).");
    EXPECT_EQ(visible_dialog(*app, "restore_backup_dialog"), nullptr);

    // The main screen is built anew from the restored records.
    ASSERT_EQ(fields_of(*app).vault->entries.size(), 1u);
    EXPECT_EQ(app->_filtered_entries().size(), 1u);
    EXPECT_EQ(app->sidebar_count_var()->get(), "1 záznam");
    EXPECT_EQ(panel_of(*app)->title_var->get(), "Mail");
    EXPECT_EQ(list_backups().size(), 5u) << "the replaced vault is a backup in turn";
    Vault reread;
    reread.unlock(kMaster);  // still under the current password
    ASSERT_EQ(reread.entries.size(), 1u);
    EXPECT_EQ(reread.entries[0].title, "Mail");
}

TEST_F(BackupsWindowTest, AWrongBackupPasswordOrNoRestoresNothing) {
    make_vault({PasswordEntry("Mail", "me", "pw1", "https://mail.example")});
    start();
    login();
    keeping_backups_as_they_were([&] { fields_of(*app).vault->change_master_password(kMaster, kOldMaster); });
    const std::string before = read_file(VAULT_FILE());
    app->_open_restore_backup_dialog();
    pump();
    QDialog* dialog = visible_dialog(*app, "restore_backup_dialog");
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>("backup_list");
    ASSERT_EQ(list->count(), 2);

    list->setCurrentRow(1);  // the empty vault under kMaster, which is no longer the password
    QTimer::singleShot(20, [] {
        QWidget* prompt = QApplication::activeModalWidget();
        ASSERT_NE(prompt, nullptr);
        prompt->findChild<QLineEdit*>("backup_password")->setText("not the password");
        QTest::keyClick(prompt->findChild<QLineEdit*>("backup_password"), Qt::Key_Return);
    });
    dialog->findChild<QPushButton*>("restore")->click();
    pump(40);
    EXPECT_EQ(platform.boxes.back().title, "Obnovení selhalo");
    EXPECT_EQ(platform.boxes.back().message,
              "Zálohu se nepodařilo otevřít: neplatné heslo nebo poškozený soubor.");

    list->setCurrentRow(1);  // the same with the right password, then no
    QTimer::singleShot(20, [] {
        QWidget* prompt = QApplication::activeModalWidget();
        ASSERT_NE(prompt, nullptr);
        prompt->findChild<QLineEdit*>("backup_password")->setText(QString::fromStdString(kMaster));
        answer_next_dialog(Qt::Key_Escape);
        QTest::keyClick(prompt->findChild<QLineEdit*>("backup_password"), Qt::Key_Return);
    });
    dialog->findChild<QPushButton*>("restore")->click();
    pump(40);
    EXPECT_EQ(read_file(VAULT_FILE()), before);
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 1u);
    EXPECT_EQ(visible_dialog(*app, "restore_backup_dialog"), dialog) << "stays open for another choice";
}

class ExportWindowTest : public WindowTest {};

TEST_F(ExportWindowTest, TheExportReadsBackAsDuplicatesOnly) {
    make_vault({PasswordEntry("Mail", "me", "pw,1", "https://mail.example", "two\nlines", CATEGORY_WORK),
                PasswordEntry("Bank \"B\"", "", "pw2", "https://bank.example"),
                PasswordEntry("Shop", "jan", "pw3", "https://shop.example", "Importováno z Chrome.\n\nold")});
    start();
    login();
    const auto target = home.path() / "export.csv";
    platform.next_file = QString::fromStdString(target.string());

    // No at the warning: no file dialog, no file.
    QString question;
    answer_next_dialog(Qt::Key_Escape, &question);
    app->centralWidget()->findChild<QPushButton*>("export_csv")->click();
    pump(40);
    EXPECT_EQ(question, "Potvrzení exportu");
    EXPECT_EQ(platform.file_dialogs, 0);
    EXPECT_FALSE(std::filesystem::exists(target));

    QString warning;
    QTimer::singleShot(20, [&warning] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        for (auto* label : dialog->findChildren<QLabel*>()) warning += label->text();
        answer_yes(dialog);
    });
    app->_export_csv();
    pump(40);
    EXPECT_TRUE(warning.contains("prostý text")) << warning.toStdString();
    EXPECT_EQ(platform.last_file_title, "Uložit CSV export");
    EXPECT_EQ(platform.last_file_filters, QStringList({"CSV soubory (*.csv)", "Všechny soubory (*.*)"}));
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().title, "Export dokončen");
    EXPECT_EQ(platform.boxes.back().message, "Exportovány 3 záznamy do CSV.");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(target), write_chrome_csv(fields_of(*app).vault->entries))
        << "the same text as kalvor-cli's";

    // The window's own import finds every row a duplicate and adds nothing.
    app->_import_chrome_csv();
    pump();
    EXPECT_EQ(platform.boxes.back().title, "Nic k importu");
    const ChromeImport again = read_chrome_csv(target, fields_of(*app).vault->entries);
    EXPECT_TRUE(again.entries.empty());
    EXPECT_EQ(again.duplicates, 3u);
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 3u);

    // A file that cannot be written is reported, and nothing is left behind.
    platform.next_file = QString::fromStdString((home.path() / "no such dir" / "x.csv").string());
    answer_next_dialog(Qt::Key_Return);
    app->_export_csv();
    pump(40);
    EXPECT_EQ(platform.boxes.back().kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes.back().title, "Export selhal");
    EXPECT_TRUE(
        platform.boxes.back().message.startsWith("Export se nepodařilo zapsat.\n\nSoubor nelze zapsat: "));
}
