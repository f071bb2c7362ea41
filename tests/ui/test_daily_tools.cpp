// SPDX-License-Identifier: GPL-3.0-or-later
// The one-time code row, opening the URL and the password check, in the real window.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/tools/totp.hpp"
#include "ui/screens/totp_row.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

// Drives the real window through a vault made for the test, one subject per test: the one-time
// code row, copying the code, opening the URL and the password check. The fixture's open() writes
// the records, starts the program and logs in; the tests then act through widgets, and now and
// then through the window's own methods, and read the result back from widgets, the clipboard and
// what the fixture's platform object recorded. Queued events have to be run with pump() or
// pump_until() before a delayed effect can be read. Locals in entries keep the ids of the records
// as they were created, so indexes stay valid after the window deletes some.
const std::string RFC_URI = "otpauth://totp/Banka:jan?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Banka";

// The codes that may be on show now: this second's, or the last one's if the clock just moved on.
std::vector<std::string> current_codes() {
    // std::get throws if the parser gives back anything but parameters, so a URI that cannot be
    // read ends the test instead of comparing nonsense.
    const auto p = std::get<TotpParameters>(parse_otpauth_uri(RFC_URI));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Within one period the three codes are the same. They differ just around a change: if the row
    // drew its code in one period and this runs a moment later in the next, now - 1 still yields
    // the drawn code.
    return {totp_code(p, now), totp_code(p, now - 1), totp_code(p, now + 1)};
}

// Takes the code as shown or as copied: spaces are dropped first, so a code grouped as "123 456"
// compares as "123456". An empty text matches nothing.
bool is_current_code(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    for (const std::string& code : current_codes())
        if (digits.toStdString() == code) return true;
    return false;
}

// Finds by the exact text, so the caller has to give it in the language the window speaks. Hidden
// buttons are passed over; null when no button fits.
QPushButton* button_with_text(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
}

}  // namespace

// Keeps the records beside the window so that a test can name one by its index and compare ids.
class DailyToolsTest : public WindowTest {
protected:
    std::vector<PasswordEntry> entries;
    // The order matters: the vault has to exist before the program starts, and login() needs the
    // started window. The records are kept in the member first, so the ids in it are those handed
    // to make_vault().
    void open(std::vector<PasswordEntry> records) {
        entries = std::move(records);
        make_vault(entries);
        start();
        login();
    }
    // Selects by id, not by row, so it works whatever the list shows or how it is sorted. The
    // index is not checked against the size.
    void select(std::size_t i) {
        app->_select_entry(entries[i].id);
        pump();
    }
    // The one-time code row of the detail panel refreshes its code.
    bool totp_refreshing() const {
        // Looks at hidden rows as well as visible ones. A false answer therefore means that no row
        // is left ticking out of sight, which a look at the screen could not tell.
        const auto rows = app->findChildren<TotpRow*>();
        return std::any_of(rows.begin(), rows.end(), [](const TotpRow* row) { return row->refreshing(); });
    }
    template <class T>
    T* shown(const char* name) const {
        // Both the object name and the type T have to fit. A widget that exists but is hidden
        // counts as not shown, so null covers both cases.
        auto* w = app->findChild<T*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(app.get()) ? w : nullptr;
    }
};

// Goes from record to record, then to a new entry and to a lock, and asks after each step whether
// the refresh runs. Before the last two the first record is selected again, so there is a running
// refresh to be stopped.
TEST_F(DailyToolsTest, TheCodeRefreshesOnlyWhileARecordWithOneIsShown) {
    // The first record has its URI on the second line of a longer text, so it has to be found
    // there. The second has none, and the last three have one that yields no code: an unsupported
    // digit count, another scheme and a short secret.
    open({PasswordEntry("Banka", "jan", "Kx7#mQ2!vL9$pR4&", "", "Záložní kódy v šuplíku.\n" + RFC_URI),
          PasswordEntry("Bez kódu", "jan", "Kx7#mQ2!vL9$pR4&"),
          PasswordEntry("Vadný", "jan", "Kx7#mQ2!vL9$pR4&", "", RFC_URI + "&digits=7"),
          PasswordEntry("Steam", "jan", "Kx7#mQ2!vL9$pR4&", "", "Guard: steam://GEZDGNBVGY3TQOJQ"),
          PasswordEntry("Krátký", "jan", "Kx7#mQ2!vL9$pR4&", "",
                        "otpauth://totp/K:jan?secret=GEZDGNBVGY3TQOJ")});
    // Login alone selects the first record; the checks below rely on it, as select() has not been
    // called yet.
    ASSERT_EQ(fields_of(*app).selected_entry_id, entries[0].id);
    QLineEdit* code = shown<QLineEdit>("totp_code");
    QLabel* seconds = shown<QLabel>("totp_seconds");
    ASSERT_TRUE(code && seconds);
    EXPECT_TRUE(is_current_code(code->text())) << code->text().toStdString();
    // The number after the prefix depends on the moment of the run, so just the fixed part is
    // compared.
    EXPECT_TRUE(seconds->text().startsWith("zbývá ")) << seconds->text().toStdString();
    EXPECT_TRUE(totp_refreshing());
    // Within a little more than a second the count moves on.
    const QString first = seconds->text();
    // The same label object is read again, so the row has to update its label in place while the
    // record stays selected.
    EXPECT_TRUE(pump_until([&] { return seconds->text() != first; }));
    EXPECT_TRUE(is_current_code(code->text()));

    // With no URI in the record the row is hidden, and its refresh has to end too, not go on
    // behind the panel.
    select(1);
    EXPECT_FALSE(totp_refreshing());
    EXPECT_FALSE(shown<QWidget>("totp_row"));

    // A row that shows a reason instead of a code has nothing to count down, so it must not
    // refresh either.
    select(2);
    EXPECT_FALSE(totp_refreshing());
    QLabel* why = shown<QLabel>("totp_error");
    ASSERT_TRUE(why);
    EXPECT_EQ(why->text(), "Kód nelze vytvořit: Počet číslic (digits) musí být 6 nebo 8.");
    // A code that cannot be made here still has its row, saying why.
    select(3);
    ASSERT_TRUE(shown<QLabel>("totp_error"));
    EXPECT_EQ(shown<QLabel>("totp_error")->text(),
              "Kód nelze vytvořit: Kódy Steam Guard (steam://) nejsou podporované.");
    select(4);
    ASSERT_TRUE(shown<QLabel>("totp_error"));
    // The numbers follow from base32: 15 characters of 5 bits are 75 bits, which hold 9 whole
    // bytes, or 72 bits. 16 characters give exactly 80 bits, the least that is accepted.
    EXPECT_EQ(
        shown<QLabel>("totp_error")->text(),
        "Kód nelze vytvořit: Tajný klíč (secret) je příliš krátký: 15 znaků base32, 72 bitů; potřeba je "
        "nejméně 16 znaků (80 bitů).");
    EXPECT_FALSE(shown<QLabel>("totp_code"));

    select(0);
    EXPECT_TRUE(totp_refreshing());
    // An entry not yet saved has no code, so leaving the first record this way has to end the
    // refresh just as selecting another one does.
    app->_new_entry();
    pump();
    EXPECT_FALSE(totp_refreshing());

    select(0);
    EXPECT_TRUE(totp_refreshing());
    // No events are run between the lock and the check, so the refresh has to be stopped inside
    // the call itself.
    app->_lock_application(false);
    EXPECT_FALSE(totp_refreshing());
}

// A copied code gets the same treatment as a copied password: the hint for clipboard managers, the
// timed clearing and the clearing at a lock.
TEST_F(DailyToolsTest, TheCodeIsCopiedAsThePasswordIs) {
    open({PasswordEntry("Banka", "jan", "Kx7#mQ2!vL9$pR4&", "", RFC_URI)});
    QPushButton* copy = shown<QPushButton>("totp_copy_button");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->accessibleName(), "Kopírovat jednorázový kód");
    // Tab reaches the code, read-only and named, and its copy button after the password's buttons,
    // then the URL and its button.
    std::vector<QWidget*> chain;
    // The focus chain is a ring, so the walk ends when it is back at the password field, or after
    // eight hits. Widgets that Tab skips or that are hidden are left out, which makes the indexes
    // below count real Tab stops.
    for (QWidget* w = panel_of(*app)->password_entry->nextInFocusChain();
         w && w != panel_of(*app)->password_entry && chain.size() < 8; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(app.get())) chain.push_back(w);
    // The highest index used below is 6. The stops are three password buttons at 0 to 2, the code
    // at 3, its button at 4, the URL at 5 and its button at 6.
    ASSERT_GE(chain.size(), 7u);
    QLineEdit* code = shown<QLineEdit>("totp_code");
    ASSERT_TRUE(code);
    EXPECT_EQ(chain[3], code);
    QAccessibleInterface* code_access = QAccessible::queryAccessibleInterface(code);
    EXPECT_EQ(code_access->text(QAccessible::Name), "Jednorázový kód");
    EXPECT_TRUE(code_access->state().readOnly);
    // What a screen reader gets as the value has to be the code itself, not a mask as for a
    // password field.
    EXPECT_TRUE(is_current_code(code_access->text(QAccessible::Value)));
    EXPECT_EQ(chain[4], copy);
    EXPECT_EQ(chain[6], shown<QPushButton>("open_url_button"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_TRUE(is_current_code(clipboard->text()));
    // Clipboard managers that know this KDE hint, such as Klipper, keep an entry marked "secret"
    // out of their history.
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    // The code goes into the same field as a copied password, and it has to equal the clipboard's
    // text exactly, spaces included.
    EXPECT_EQ(fields_of(*app).last_copied_password, clipboard->text());
    EXPECT_TRUE(fields_of(*app).clipboard_clear_job.isActive());
    // In milliseconds; it has to agree with the 20 seconds that the message below promises.
    EXPECT_EQ(fields_of(*app).clipboard_clear_job.interval(), 20000);
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().title, "Zkopírováno");
    EXPECT_EQ(platform.boxes.back().message,
              "Jednorázový kód byl zkopírován do schránky. Schránka se automaticky vymaže za 20 sekund.");

    // The lock empties the clipboard at once; the 20-second job has not fired by then.
    app->_lock_application(false);
    EXPECT_EQ(clipboard->text(), "");
}

TEST_F(DailyToolsTest, OpenUrlHandsOnlyHttpAndHttpsToTheBrowser) {
    open({PasswordEntry("Banka", "jan", "pw", "ib.banka.cz")});
    QPushButton* open_button = shown<QPushButton>("open_url_button");
    ASSERT_TRUE(open_button);
    EXPECT_EQ(open_button->accessibleName(), "Otevřít URL v prohlížeči");
    // One text for the URL field and the address the browser should be given for it.
    struct Case {
        QString field;
        QString opened;  // empty: refused with the warning
    };
    // A bare host gets https in front, outer spaces go, a given http stays, and scheme and host
    // end up in lower case. "localhost:8080/app" is the odd one: "localhost:" could be read as a
    // scheme, yet it has to be taken as host and port, while "mailto:" and "javascript:" are
    // schemes and refused.
    const Case cases[] = {
        {"ib.banka.cz", "https://ib.banka.cz"},
        {"  example.com/login?next=/a  ", "https://example.com/login?next=/a"},
        {"http://intranet.example/", "http://intranet.example/"},
        {"HTTPS://Example.com/", "https://example.com/"},
        {"localhost:8080/app", "https://localhost:8080/app"},
        {"ftp://files.example.com", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"mailto:jan@example.com", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        // Both records are emptied for each case, so the counts below belong to this click alone.
        platform.opened_urls.clear();
        platform.boxes.clear();
        // Sets the text of the panel without saving, so the button has to work from what the field
        // holds now, not from the stored record.
        panel_of(*app)->url_var->set(c.field);
        QTest::mouseClick(open_button, Qt::LeftButton);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(platform.opened_urls.empty());
            ASSERT_EQ(platform.boxes.size(), 1u);
            EXPECT_EQ(platform.boxes[0].kind, BoxKind::Warning);
            EXPECT_EQ(platform.boxes[0].message, "Otevřít lze jen adresu http nebo https.");
        } else {
            // A failed count ends the test here, before the element at 0 is touched.
            ASSERT_EQ(platform.opened_urls.size(), 1u);
            EXPECT_EQ(platform.opened_urls[0].toString(), c.opened);
            EXPECT_TRUE(platform.boxes.empty());
        }
    }
}

// Without any browser to start, Open says so and offers the address for the clipboard.
TEST_F(DailyToolsTest, OpenWithoutABrowserOffersToCopyTheAddress) {
    open({PasswordEntry("Banka", "jan", "pw", "ib.banka.cz")});
    // Kept so that the search path can be put back once the dialog has been answered.
    const QByteArray path = qgetenv("PATH");
    // Offscreen has no browser at all; on a desktop the empty PATH leaves out xdg-open too.
    qputenv("PATH", home.path().c_str());
    // This variable can name a browser by itself, so changing PATH alone would not rule one out.
    qunsetenv("BROWSER");
    platform.real_browser = true;
    platform.boxes.clear();
    QString question;
    // Has to be set up before the click, as the dialog comes up in answer to it. Return takes the
    // default button, which here is the offer to copy; the dialog's text lands in question.
    const auto answered = answer_next_dialog(Qt::Key_Return, &question);
    QTest::mouseClick(shown<QPushButton>("open_url_button"), Qt::LeftButton);
    ASSERT_TRUE(pump_until([&] { return *answered; }));
    qputenv("PATH", path);
    EXPECT_EQ(question, "Prohlížeč nelze spustit");
    // The clipboard gets the completed address with https, not the bare host from the field.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://ib.banka.cz");
    // The question was a dialog of its own and is not among the boxes, so the one box left is the
    // confirmation of the copy.
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].message, "Adresa je ve schránce.");
}

// One long walk in which each step builds on the state the last one left: the list, selecting,
// saving, two deletions, a change from outside, and the two ways out of the check.
TEST_F(DailyToolsTest, PasswordCheckListsWorstFirstAndSelectsLikeTheList) {
    // The first record has no problem and gets no row, so row n of the list is entries[n + 1].
    // "heslo" is both weak and short, the two Git records share a password, and the last password
    // has 11 characters.
    open({PasswordEntry("Silné", "jan", "Kx7#mQ2!vL9$pR4&"), PasswordEntry("Slabé", "jan", "heslo"),
          PasswordEntry("GitHub", "jn", "Tq8!zW3#nB6$yH1%"),
          PasswordEntry("GitLab", "jn", "Tq8!zW3#nB6$yH1%"), PasswordEntry("Knihovna", "", "Ab1!cD2@eF3")});
    QPushButton* item = button_with_text(app.get(), "Kontrola hesel");
    ASSERT_TRUE(item);
    QTest::mouseClick(item, Qt::LeftButton);
    pump();
    ASSERT_TRUE(app->password_check_pane() && app->password_check_pane()->isVisible());
    EXPECT_FALSE(app->list_pane()->isVisible());
    EXPECT_EQ(item->property("kstyle").toString(), "SidebarActive.TButton");
    QLabel* counts = shown<QLabel>("password_check_counts");
    ASSERT_TRUE(counts);
    // A record counts under every problem it has: "heslo" is in both the first and the last
    // number, so the sum is 5 for four rows. Repeated counts records, not groups, hence 2 for one
    // shared password.
    EXPECT_EQ(counts->text(), "Slabá: 1 · Opakovaná: 2 · Krátká: 2");

    // Reached by their object names, as tools that drive the window find them.
    EXPECT_EQ(shown<QFrame>("password_check_pane"), app->password_check_pane());
    QListWidget* list = shown<QListWidget>("password_check_list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list, app->password_check_list());
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    // Weak comes before repeated, repeated before short. The second line of a row joins its
    // reasons, and a record without a user name has no brackets after its title.
    EXPECT_EQ(rows,
              (QStringList{"Slabé (jan)\nSlabé heslo (síla 0 ze 4) · Snadno uhodnutelné heslo: běžné slovo · "
                           "Krátké heslo (délka 5)",
                           "GitHub (jn)\nStejné heslo v 2 záznamech",
                           "GitLab (jn)\nStejné heslo v 2 záznamech", "Knihovna\nKrátké heslo (délka 11)"}));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Kontrola hesel");

    // A click shows the record in the detail panel; the arrow keys walk the list the same way.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    pump();
    EXPECT_EQ(fields_of(*app).selected_entry_id, entries[3].id);
    EXPECT_EQ(panel_of(*app)->title_var->get(), "GitLab");
    list->setFocus();
    // One up from row 2 is row 1, GitHub, so entries[2] has to be selected.
    QTest::keyClick(list, Qt::Key_Up);
    pump();
    EXPECT_EQ(fields_of(*app).selected_entry_id, entries[2].id);
    EXPECT_TRUE(app->password_check_pane()->isVisible()) << "selecting keeps the check on show";

    // Fixing a password keeps the check on show, with the record gone from it and still selected.
    app->_select_entry(entries[1].id);
    pump();
    panel_of(*app)->password_var->set("Nové-dlouhé-heslo-2026!");
    app->_save_selected_entry();
    pump();
    ASSERT_TRUE(app->password_check_pane() && app->password_check_pane()->isVisible());
    EXPECT_EQ(app->password_check_list()->count(), 3);
    // The changed password was the weak one and one of the two short ones, so both numbers fall by
    // one; the shared pair is untouched.
    EXPECT_EQ(shown<QLabel>("password_check_counts")->text(), "Slabá: 0 · Opakovaná: 2 · Krátká: 1");
    EXPECT_EQ(fields_of(*app).selected_entry_id, entries[1].id);
    // A save without any change must not lose the place either: the row of the saved record has to
    // be the current one afterwards.
    app->_select_entry(entries[2].id);
    app->_save_selected_entry();
    pump();
    EXPECT_EQ(app->password_check_list()->currentItem()->text().left(6), "GitHub");

    // Deleting one of the two that share a password leaves the other without a problem.
    app->_select_entry(entries[3].id);
    // Armed before the deletion, because that call waits in a modal dialog. The timer fires within
    // the dialog's own event loop and answers it; without a dialog it does nothing.
    QTimer::singleShot(20, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) answer_yes(dialog);
    });
    app->_delete_selected_entry();
    pump();
    ASSERT_EQ(fields_of(*app).vault->entries.size(), 4u);
    // GitHub's password is now used once and is otherwise strong, so just the short one is left.
    EXPECT_EQ(app->password_check_list()->count(), 1);
    EXPECT_EQ(shown<QLabel>("password_check_counts")->text(), "Slabá: 0 · Opakovaná: 0 · Krátká: 1");

    // The index still fits after the deletion above: entries is the test's own copy and did not
    // shrink with the vault.
    app->_select_entry(entries[4].id);
    QTimer::singleShot(20, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) answer_yes(dialog);
    });
    app->_delete_selected_entry();
    pump();
    QLabel* none = shown<QLabel>("password_check_none");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "Žádné slabé, opakované ani krátké heslo.");
    // With nothing to report the list gives way to the text, but it still exists and can come
    // back.
    EXPECT_FALSE(app->password_check_list()->isVisibleTo(app.get()));

    // Another program adds a weak record: the check follows the file.
    {
        // A second Vault object on the same file plays the other program; its scope ends before
        // the window is given time to notice the change.
        Vault other;
        other.unlock(kMaster);
        other.entries.emplace_back("Z jiného programu", "", "1234");
        other.save();
    }
    // The list is asked for anew on each turn and tested for null, since the window may rebuild
    // its screen while it takes in the changed file.
    ASSERT_TRUE(
        pump_until([&] { return app->password_check_list() && app->password_check_list()->count() == 1; }));
    EXPECT_TRUE(app->password_check_list()->isVisibleTo(app.get()));
    EXPECT_TRUE(app->password_check_list()->item(0)->text().startsWith("Z jiného programu"));

    // "Kalvor" brings the record list back.
    QTest::mouseClick(button_with_text(app.get(), "Kalvor"), Qt::LeftButton);
    pump();
    // The pane is gone, not just hidden: the accessor returns null once the records are back.
    EXPECT_FALSE(app->password_check_pane());
    EXPECT_TRUE(app->list_pane()->isVisible());

    // A lock ends it: the next unlock shows the records.
    QTest::mouseClick(button_with_text(app.get(), "Kontrola hesel"), Qt::LeftButton);
    pump();
    // The check is open when the lock comes, so the view after login() shows that this state does
    // not outlive the session.
    app->_lock_application(false);
    login();
    EXPECT_FALSE(app->password_check_pane());
    EXPECT_TRUE(app->list_pane()->isVisible());
}
