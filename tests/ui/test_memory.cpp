// SPDX-License-Identifier: GPL-3.0-or-later
// What the window leaves in the process's memory: after a record's password is changed, after a
// record is deleted and after the lock, all of this process's memory is scanned for the passwords
// that went, in UTF-8 (the records) and in UTF-16 (Qt's texts).

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "core/vault/secure.hpp"
#include "support/memory_scan.h"
#include "support/memory_scan.hpp"
#include "ui_fixture.hpp"

using namespace kalvor;
using namespace kalvor::testing;

namespace {

// The test knows each password only shifted by one (no copy of it), and hands it over without
// keeping one: as a record's text by moving, as keys typed one by one.
std::string unshifted(std::string_view shifted) {
    std::string text;
    text.reserve(shifted.size());
    for (char c : shifted) text.push_back(static_cast<char>(c - 1));
    return text;
}
WipingString secret_from(std::string_view shifted) { return WipingString(unshifted(shifted)); }

// "Puvodni-heslo-banky-...", "Nove-heslo-banky-..." and "Heslo-posty-...": ASCII, so that the
// UTF-16 form is every byte followed by a zero.
constexpr std::string_view ORIGINAL = "Qvwpeoj.iftmp.cbolz.lufsf.czmp.{nfofop";
constexpr std::string_view TYPED = "Opwf.iftmp.cbolz.obqtbof.v{jwbufmfn";
constexpr std::string_view OTHER = "Iftmp.qptuz.lufsf.{vtubmp.b{.eq.{bnlovuj";

class WindowMemory : public WindowTest {
protected:
    // The copies of the passwords (shifted) in this process's memory now: for each, in UTF-8, its
    // UTF-8 tail, in UTF-16 and its UTF-16 tail (a freed block loses its first 16 bytes to the
    // allocator's links). The texts of the scan are hex, no copy either.
    std::vector<std::string> copies_of(const std::vector<std::string_view>& shifted) {
        std::string hex;
        std::vector<std::string> names;
        for (std::string_view s : shifted) {
            std::string utf8 = unshifted(s);
            std::string utf16;
            for (char c : utf8) utf16 += std::string{c, '\0'};
            const std::string_view forms[] = {utf8, std::string_view(utf8).substr(utf8.size() - 20), utf16,
                                              std::string_view(utf16).substr(utf16.size() - 40)};
            for (std::string_view form : forms) hex += (hex.empty() ? "" : ",") + scan_texts({form});
            for (const char* form : {"UTF-8", "UTF-8 tail", "UTF-16", "UTF-16 tail"})
                names.push_back(std::string(form) + " of password " + std::to_string(names.size() / 4 + 1));
            secure_wipe(utf8);
            secure_wipe(utf16);
        }
        const auto report_path = home.path() / "scan.txt";
        EXPECT_EQ(kalvor_scan_own_memory(hex.c_str(), report_path.c_str()), 0);
        const ScanReport report = read_scan_report(report_path);
        EXPECT_GT(report.scanned, 1u << 20);
        EXPECT_EQ(report.copies.size(), names.size());
        std::vector<std::string> found;
        for (std::size_t i = 0; i < report.copies.size() && i < names.size(); ++i)
            if (!report.copies[i].empty()) found.push_back(names[i] + describe(report.copies[i]));
        return found;
    }

    // Types the text into the focused line edit as keys, one character at a time, and overwrites
    // the test's own copies.
    void type_into(QLineEdit* field, std::string_view shifted) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        for (char c : shifted) {
            const char key = static_cast<char>(c - 1);
            QTest::keyClick(field, key);
        }
        pump();
    }
};

TEST_F(WindowMemory, ChangedDeletedAndLockedPasswordsLeaveNoCopy) {
    {
        std::vector<PasswordEntry> entries;
        entries.emplace_back("Banka", "jan", secret_from(ORIGINAL));
        entries.emplace_back("Pošta", "jan", secret_from(OTHER));
        make_vault(entries);
    }
    start();
    login();
    const std::string bank = fields_of(*app).vault->entries[0].id;
    app->_select_entry(bank);
    pump();
    ASSERT_NE(panel_of(*app)->password_entry, nullptr);
    // Shown in the form: the scan finds it there, in both forms.
    EXPECT_EQ(copies_of({ORIGINAL}).size(), 4u) << "the scan must see the form's and the record's copies";

    type_into(panel_of(*app)->password_entry, TYPED);
    app->_save_selected_entry();
    pump();
    ASSERT_EQ(platform.boxes.back().message, "Změny byly uloženy.");
    for (const auto& copy : copies_of({ORIGINAL})) ADD_FAILURE() << "after the change: " << copy;

    answer_next_dialog(Qt::Key_Return);  // yes: the question starts on no
    app->_delete_selected_entry();
    pump();
    ASSERT_EQ(fields_of(*app).vault->find_by_id(bank), nullptr);
    for (const auto& copy : copies_of({ORIGINAL, TYPED})) ADD_FAILURE() << "after the delete: " << copy;

    // The other record is shown now; the lock takes it away.
    app->_lock_application();
    pump();
    ASSERT_FALSE(fields_of(*app).is_unlocked);
    for (const auto& copy : copies_of({ORIGINAL, TYPED, OTHER})) ADD_FAILURE() << "after the lock: " << copy;
}

}  // namespace
