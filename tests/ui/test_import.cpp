// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "core/app/settings.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

// The tests work in the temporary home: csv() puts a file there and open() leaves an unlocked
// window on a vault with the given records. The import gets its path from platform.next_file,
// which has to be set before _import_chrome_csv() is called, unless a test switches to Qt's real
// dialog.
class ImportTest : public WindowTest {
protected:
    std::filesystem::path csv(const std::string& name, const std::string& text) {
        auto path = home.path() / name;
        write_file(path, text);
        return path;
    }
    // The order is fixed: the vault is made before the window starts, and the login then opens it.
    void open(const std::vector<PasswordEntry>& entries) {
        make_vault(entries);
        start();
        login();
    }
};

TEST_F(ImportTest, ImportsAfterConfirmationAndSelectsTheLastRecord) {
    open({PasswordEntry("Mail", "me", "pw", "https://mail.example")});
    // A category filter and a search are set beforehand, so that the later checks for CATEGORY_ALL
    // and an empty search show that the import resets both. Neither imported record contains
    // "something".
    app->_set_category_filter(CATEGORY_WORK);
    fields_of(*app).search_var->set("something");
    // Of the four rows two are imported. The first equals the vault's record once letter case and
    // the blanks around the user name are disregarded, and the last has no password. One old
    // record and two new ones make the three entries expected below. The quoted note spans two
    // lines, so a row is not the same as a line of the file.
    platform.next_file = QString::fromStdString(
        csv("export.csv",
            "name,url,username,password,note\r\n"
            "Mail,https://MAIL.example, ME ,pw,\r\n"  // a duplicate of the vault record
            "Bank,https://bank.example,jan,s3cret,\"two\r\nlines\"\r\n"
            ",https://shop.example,jan,x,\r\n"          // title falls back to the URL
            "NoPassword,https://np.example,jan,,\r\n")  // skipped
            .string());
    QString question;
    // The import does not return before its question is answered, so the answer is queued first
    // and runs inside the dialog's own event loop. An ASSERT in here leaves only the lambda, not
    // the test.
    QTimer::singleShot(20, [&question] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        question = dialog->windowTitle();
        answer_yes(dialog);
    });
    app->_import_chrome_csv();
    pump();
    EXPECT_EQ(platform.last_file_title, "Vyber CSV export z Chrome");
    EXPECT_EQ(platform.last_file_filters, QStringList({"CSV soubory (*.csv)", "Všechny soubory (*.*)"}));
    EXPECT_EQ(question, "Potvrzení importu");
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().title, "Import dokončen");
    EXPECT_EQ(platform.boxes.back().message, "Importovány 2 záznamy z Chrome.");

    ASSERT_EQ(fields_of(*app).vault->entries.size(), 3u);
    // The note starts with a line on its origin and a blank line. The imported text follows with
    // its CRLF unchanged.
    EXPECT_EQ(fields_of(*app).vault->entries[1].note, "Importováno z Chrome.\n\ntwo\r\nlines");
    EXPECT_EQ(fields_of(*app).vault->entries[2].title, "https://shop.example");
    EXPECT_EQ(fields_of(*app).active_category_filter, CATEGORY_ALL);
    EXPECT_EQ(fields_of(*app).selected_entry_id, fields_of(*app).vault->entries[2].id);
    EXPECT_EQ(fields_of(*app).search_var->get(), "");
    EXPECT_EQ(panel_of(*app)->title_var->get(), "https://shop.example");
    // A second Vault reads the file again, which shows that the records were saved and not only
    // held in memory.
    Vault reread;
    reread.unlock(kMaster);
    EXPECT_EQ(reread.entries.size(), 3u);
}

// Qt's own file dialog, started from a folder that is not the home folder: it opens in the home
// folder and speaks the window's language, the one read at start-up and every one chosen later.
TEST_F(ImportTest, QtsFileDialogOpensAtHomeInTheWindowsLanguage) {
    make_vault({});
    save_settings("petroleum", "de");
    start();
    login();
    // canonicalPath() resolves links, so the comparison also holds when the temporary home lies
    // below a linked folder.
    const QString home_dir = QDir(QString::fromStdString(home.path().string())).canonicalPath();
    // If the working folder were the home folder, a dialog that simply opens in the working folder
    // would pass as well.
    ASSERT_NE(QDir::current().canonicalPath(), home_dir);
    platform.real_file_dialog = true;

    // The buttons are Qt's standard ones; Qt's Slovak catalogue has no text for "Open".
    struct Case {
        const char* language;
        // The texts are compared with their ampersands, which mark the mnemonic letter in Qt:
        // "Datei&name:" has it on the n.
        QString look_in, file_name, open;
    };
    const Case cases[] = {
        {"de", "Suchen in:", "Datei&name:", "&Öffnen"},    {"cs", "Hledat v:", "Název &souboru:", "Otevřít"},
        {"sk", "Hľadať v:", "&Názov súboru:", "Open"},     {"en", "Look in:", "File &name:", "Open"},
        {"es", "Ver en:", "&Nombre de fichero:", "Abrir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // German was read at start-up, so the first case runs without a change. The other four
        // languages are switched in the running window, which covers both ways a language can
        // arrive.
        if (fields_of(*app).language_id != c.language)
            app->_save_settings_dialog(nullptr, "petroleum", c.language);
        QString directory, look_in, file_name, open;
        // The lambda writes into the locals above. They are still alive then, because the import
        // returns only after the dialog has been rejected.
        QTimer::singleShot(20, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            directory = dialog->directory().canonicalPath();
            // These are the object names inside Qt's own widget dialog. A native dialog of the
            // desktop would have no such children to find.
            look_in = dialog->findChild<QLabel*>("lookInLabel")->text();
            file_name = dialog->findChild<QLabel*>("fileNameLabel")->text();
            open = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->text();
            dialog->reject();
        });
        // Counted anew in each round, so that boxes from earlier steps do not matter.
        const std::size_t boxes = platform.boxes.size();
        app->_import_chrome_csv();
        EXPECT_EQ(directory, home_dir);
        EXPECT_EQ(look_in, c.look_in);
        EXPECT_EQ(file_name, c.file_name);
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(platform.boxes.size(), boxes);  // cancelled: nothing read, nothing said
    }
}

// The file list's sizes and dates speak the window's language too, and every column is wide
// enough for its header and its entries.
TEST_F(ImportTest, QtsFileListSpeaksTheWindowsLanguageInWholeColumns) {
    make_vault({});
    // With 94 bytes the file stays below one kilobyte, so the list shows the plain number and the
    // word for bytes, which is the part that differs between languages. The content is no CSV,
    // which does not matter as the dialog is cancelled.
    write_file(home.path() / "passwords.csv", std::string(94, 'x'));
    start();
    login();
    platform.real_file_dialog = true;
    struct Case {
        const char* language;
        QString size;
    };
    const Case cases[] = {
        {"cs", "94 bajty"}, {"de", "94 Bytes"}, {"en", "94 bytes"}, {"es", "94 bytes"}, {"sk", "94 bajty"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        if (fields_of(*app).language_id != c.language)
            app->_save_settings_dialog(nullptr, "petroleum", c.language);
        QString size, date;
        bool columns_whole = true;
        QSize dialog_size;
        // Qt fills the file list in the background, so a single look after a fixed delay could
        // come too early. The timer looks every 50 ms until the row of passwords.csv is there, and
        // a tick without a dialog or list simply waits for the next one.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* list = dialog ? dialog->findChild<QTreeView*>("treeView") : nullptr;
            if (!list) return;
            QAbstractItemModel* model = list->model();
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < model->rowCount(root); ++row) {
                if (model->index(row, 0, root).data().toString() != "passwords.csv") continue;
                // In Qt's file model column 1 is the size and column 3 the date of the last
                // change. Column 2, the type, is checked for its width only.
                size = model->index(row, 1, root).data().toString();
                date = model->index(row, 3, root).data().toString();
                for (int column = 1; column < 4; ++column) {
                    // The flag can only go from true to false, so one narrow column is enough to
                    // fail the language, whatever the later columns measure.
                    columns_whole =
                        columns_whole && list->columnWidth(column) >= list->header()->sectionSizeHint(column);
                    // Each row is measured, not just the one looked for, since another entry in
                    // the folder may be the widest.
                    for (int r = 0; r < model->rowCount(root); ++r)
                        columns_whole = columns_whole &&
                                        list->columnWidth(column) >=
                                            list->sizeHintForIndex(model->index(r, column, root)).width();
                }
                dialog_size = dialog->size();
                // Stopped before the dialog is rejected, so that no further tick finds it while it
                // closes.
                poll.stop();
                dialog->reject();
                return;
            }
        });
        poll.start();
        app->_import_chrome_csv();
        poll.stop();
        // The size also proves that the row was found: had no dialog opened, columns_whole would
        // still be true, but the size would be empty.
        EXPECT_EQ(size, c.size);
        const QDateTime modified =
            QFileInfo(QString::fromStdString((home.path() / "passwords.csv").string())).lastModified();
        // The file's time is that of the test run, so the expected date is worked out with the
        // case's own locale instead of being written down.
        EXPECT_EQ(date, QLocale(QString::fromUtf8(c.language)).toString(modified, QLocale::ShortFormat));
        EXPECT_TRUE(columns_whole);
        // As wide as its columns need, within the screen.
        EXPECT_GE(dialog_size.width(),
                  std::min(900, QGuiApplication::primaryScreen()->availableGeometry().width()));
    }
}

// The vault is empty, so the duplicate is one within the file. Of the six rows, the first A and B
// are new, the second A is the duplicate, and three are skipped: the blank row, C without a URL
// and D without a password. That gives 2, 1 and 3.
TEST_F(ImportTest, QuestionCarriesTheThreeCounts) {
    open({});
    // Three different counts, so that each can be seen in its own line.
    platform.next_file = QString::fromStdString(
        csv("e.csv", "name,url,username,password\nA,u,,p\nA,u,,p\nB,v,,q\n,,,\nC,,,r\nD,w,,\n").string());
    QString message;
    QTimer::singleShot(20, [&message] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // The dialog can hold other labels; the question is the one with line breaks in its text.
        for (auto* label : dialog->findChildren<QLabel*>())
            if (label->text().contains('\n')) message = label->text();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    app->_import_chrome_csv();
    EXPECT_EQ(
        message,
        "Importovat 2 záznamů z Chrome?\n\nPřeskočeno bez hesla nebo URL: 3\nPřeskočeno jako duplicita: 1");
    EXPECT_TRUE(fields_of(*app).vault->entries.empty()) << "no: nothing changes";
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(ImportTest, CancelReadErrorsAndNothingToImport) {
    open({});
    // An empty path is what a cancelled file dialog hands back.
    platform.next_file.clear();
    app->_import_chrome_csv();
    EXPECT_TRUE(platform.boxes.empty());

    platform.next_file = QString::fromStdString((home.path() / "missing.csv").string());
    app->_import_chrome_csv();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes[0].title, "Import selhal");
    const QStringList lines = platform.boxes[0].message.split('\n');
    // ASSERT guards the three index accesses below. The wording of the third line is left open; it
    // only must not be empty.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Soubor se nepodařilo načíst jako CSV export z Chrome.");
    EXPECT_EQ(lines[1], "");
    EXPECT_FALSE(lines[2].isEmpty());

    // A header without rows can be read as CSV, so the answer is a warning and not the error of
    // the missing file.
    platform.next_file = QString::fromStdString(csv("h.csv", "name,url,username,password\n").string());
    app->_import_chrome_csv();
    EXPECT_EQ(platform.boxes.back().kind, BoxKind::Warning);
    EXPECT_EQ(platform.boxes.back().title, "Nic k importu");
    EXPECT_EQ(platform.boxes.back().message, "V souboru nebyly nalezeny žádné nové záznamy s heslem.");
    EXPECT_TRUE(fields_of(*app).vault->entries.empty());
}

TEST_F(ImportTest, ALockWhileTheFileDialogIsOpenStopsTheImport) {
    open({});
    platform.next_file =
        QString::fromStdString(csv("e.csv", "name,url,username,password\nA,u,,p\n").string());
    // The lock falls between the call of the file dialog and its return. The file holds one valid
    // record, so an import that relied on the state from before the dialog would go on to its
    // question.
    platform.while_file_dialog_open = [this] { app->_lock_application(false); };
    app->_import_chrome_csv();
    pump();
    EXPECT_EQ(fields_of(*app).current_view, "login");
    EXPECT_TRUE(platform.boxes.empty());
    // The window's own vault is locked by now, so the file is checked through a separate one.
    Vault reread;
    reread.unlock(kMaster);
    EXPECT_TRUE(reread.entries.empty());
}

TEST_F(ImportTest, AFailedWriteImportsNothing) {
    open({PasswordEntry("Mail", "me", "pw", "https://mail.example")});
    platform.next_file =
        QString::fromStdString(csv("e.csv", "name,url,username,password\nA,u,,p\nB,v,,q\n").string());
    // A folder under the temporary file's name cannot be opened for writing, so the save fails
    // even when the tests run as root, whom file permissions would not stop. It is made after
    // open(), so that the vault itself is already in place.
    std::filesystem::create_directory(TEMP_VAULT_FILE());
    answer_next_dialog(Qt::Key_Return);
    app->_import_chrome_csv();
    pump();
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().kind, BoxKind::Error);
    EXPECT_EQ(platform.boxes.back().title, "Import selhal");
    EXPECT_TRUE(platform.boxes.back().message.startsWith("Nic nebylo importováno"));
    // The two new records must show up neither in memory, nor in the list, nor in the sidebar's
    // count. Each still knows just the one old record.
    EXPECT_EQ(fields_of(*app).vault->entries.size(), 1u);
    EXPECT_EQ(list_rows(), 1);
    EXPECT_EQ(app->sidebar_count_var()->get(), "1 záznam");
}
