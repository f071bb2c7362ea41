// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/tools/password_health.hpp"
#include "core/tools/password_tools.hpp"
#include "support/temp_home.hpp"

namespace kalvor {
namespace {

using testing::TempHome;
using testing::write_file;

PasswordEntry record(std::string title, std::string password) {
    return PasswordEntry(std::move(title), "jan", std::move(password), "https://example.com");
}

TEST(PasswordHealth, WeakReusedAndShortWorstFirst) {
    const std::vector<PasswordEntry> entries = {
        record("strong", "Kx7#mQ2!vL9$pR4&"),    // 16 chars, four classes: no problem
        record("reused a", "Tq8!zW3#nB6$yH1%"),  // strong but shared by three
        record("weak short", "heslo"),           // score 0, 5 chars
        record("reused b", "Tq8!zW3#nB6$yH1%"),
        record("short only", "Ab1!cD2@eF3"),          // 11 chars: score 4 but short
        record("long weak", "aaaaaaaaaaaaaaaaaaaa"),  // 20 chars, one class, one letter: score 2
        record("reused c", "Tq8!zW3#nB6$yH1%"),
        record("pair 1", "heslo"),        // weak, short and shared with "weak short"
        record("czech", "žluťoučkýkůň"),  // 12 code points (more bytes): not short, but weak
    };
    ASSERT_EQ(password_strength_score("Ab1!cD2@eF3"), 4);
    ASSERT_EQ(password_strength_score("aaaaaaaaaaaaaaaaaaaa"), 2);
    const PasswordHealthReport report = check_password_health(entries);

    std::vector<std::string> order;
    for (const PasswordProblem& p : report.problems) order.push_back(entries[p.position].title);
    // Three kinds (weak, reused, short) before two, one kind by score, then by how many share it.
    EXPECT_EQ(order, (std::vector<std::string>{"weak short", "pair 1", "long weak", "czech", "reused a",
                                               "reused b", "reused c", "short only"}));
    EXPECT_EQ(report.weak, 4u);
    EXPECT_EQ(report.reused, 5u);
    EXPECT_EQ(report.short_passwords, 3u);
    EXPECT_EQ(report.breached, 0u);

    const auto find = [&](std::string_view title) {
        return *std::find_if(report.problems.begin(), report.problems.end(),
                             [&](const PasswordProblem& p) { return entries[p.position].title == title; });
    };
    EXPECT_EQ(find("reused b").shared_by, 3u);
    EXPECT_EQ(find("pair 1").shared_by, 2u);
    EXPECT_EQ(find("long weak").shared_by, 1u);
    EXPECT_EQ(find("czech").length, 12u);
    EXPECT_FALSE(find("czech").short_password());
    EXPECT_EQ(find("short only").length, 11u);
    EXPECT_FALSE(find("short only").weak());
}

// Passwords that pass the meter but follow the patterns attackers try first are weak, with the
// estimator's reason; a long random password is not.
TEST(PasswordHealth, TheEstimatorFlagsCommonPatternsWithTheirReason) {
    struct Case {
        const char* password;
        const char* reason;  // Czech; nullptr: not flagged
    };
    const Case cases[] = {
        {"Password123!", "běžné slovo a řada znaků"},
        {"Qwerty123456!", "běžné slovo"},
        {"Welcome2024!!", "běžné slovo a rok"},
        {"Jan12.5.1990!", "běžné slovo a datum"},
        {"1qaz2wsx3edc", "běžné slovo a řada kláves"},
        {"XyXyXyXyXyXyXyXy", "opakované znaky"},
        {"Kx7#mQ2!vL9$pR4&wZ5^", nullptr},
        {"correct horse battery staple", nullptr},
    };
    std::vector<PasswordEntry> entries;
    for (const Case& c : cases) entries.push_back(record(c.password, c.password));
    const PasswordHealthReport report = check_password_health(entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const auto found = std::find_if(
            report.problems.begin(), report.problems.end(),
            [&](const PasswordProblem& p) { return entries[p.position].password == c.password; });
        const bool flagged = found != report.problems.end() && found->weak();
        EXPECT_EQ(flagged, c.reason != nullptr);
        if (!flagged) continue;
        EXPECT_LT(found->guesses.bits, GUESSABLE_BELOW_BITS);
        EXPECT_EQ(guess_reason_text("cs", found->guesses.patterns), c.reason);
    }
    // The first three pass the meter: only the estimator finds them.
    for (const char* password : {"Password123!", "Qwerty123456!", "Welcome2024!!"})
        EXPECT_GE(password_strength_score(password), WEAK_SCORE_BELOW) << password;
    // The reason reads in every language, never as its keys.
    for (const char* language : {"sk", "en", "es", "de"}) {
        const std::string reason = guess_reason_text(language, GUESS_WORD | GUESS_YEAR);
        EXPECT_EQ(reason.find("guess_"), std::string::npos) << language;
        EXPECT_NE(reason, guess_reason_text("cs", GUESS_WORD | GUESS_YEAR)) << language;
    }
    EXPECT_EQ(guess_reason_text("cs", 0), "málo náhodných znaků");
}

TEST(PasswordHealth, EmptyVaultHasNoProblems) {
    const PasswordHealthReport report = check_password_health({});
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.weak + report.reused + report.short_passwords, 0u);
}

TEST(BreachedList, Sha1HexIsTheListsForm) {
    EXPECT_EQ(sha1_hex("password"), "5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8");
    EXPECT_EQ(sha1_hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

// A sorted list of `count` hashes of "pw0", "pw1", ..., each counted i + 1 times.
struct ListFile {
    std::vector<std::pair<std::string, std::string>> lines;  // hash, password, in file order
    std::string text;
};

ListFile make_list(std::size_t count, std::string_view line_end, bool final_line_end = true) {
    ListFile list;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string password = "pw" + std::to_string(i);
        list.lines.emplace_back(sha1_hex(password), password);
    }
    std::sort(list.lines.begin(), list.lines.end());
    for (std::size_t i = 0; i < list.lines.size(); ++i) {
        list.text += list.lines[i].first + ":" + std::to_string(i + 1);
        if (final_line_end || i + 1 < list.lines.size()) list.text += line_end;
    }
    return list;
}

TEST(BreachedList, FindsFirstLastAndBetweenWithoutReadingWhole) {
    TempHome home;
    struct Layout {
        std::size_t count;
        const char* line_end;
        bool final_line_end;
    };
    // Small enough to be scanned at once, and large enough to be halved many times; LF and CR LF.
    for (const Layout layout : {Layout{3, "\n", true}, Layout{5000, "\r\n", true}, Layout{5000, "\n", false},
                                Layout{4097, "\n", true}}) {
        SCOPED_TRACE(std::to_string(layout.count) + (layout.line_end[0] == '\r' ? " CRLF" : " LF"));
        const ListFile list = make_list(layout.count, layout.line_end, layout.final_line_end);
        const auto path = home.path() / "pwned.txt";
        write_file(path, list.text);
        const BreachedPasswordList breached(path);
        const std::size_t last = list.lines.size() - 1;
        for (const std::size_t i : {std::size_t{0}, std::size_t{1}, last / 2, last / 3 + 1, last - 1, last}) {
            EXPECT_EQ(breached.find_password(list.lines[i].second), i + 1) << i;
            // The list's hex may be compared in either letter case.
            std::string lower = list.lines[i].first;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
            EXPECT_EQ(breached.find_hash(lower), i + 1) << i;
        }
        EXPECT_FALSE(breached.find_password("not in the list"));
        EXPECT_FALSE(breached.find_hash(std::string(40, '0')));  // before the first line
        EXPECT_FALSE(breached.find_hash(std::string(40, 'F')));  // after the last
        // Just after an existing hash: between two lines.
        std::string between = list.lines[last / 2].first;
        between.back() = between.back() == 'F' ? 'E' : static_cast<char>(between.back() + 1);
        if (between != list.lines[last / 2 + 1].first) {
            EXPECT_FALSE(breached.find_hash(between));
        }
    }
}

TEST(BreachedList, MarksBreachedRecordsFirst) {
    TempHome home;
    const ListFile list = make_list(200, "\r\n");
    write_file(home.path() / "pwned.txt", list.text);
    const BreachedPasswordList breached(home.path() / "pwned.txt");
    // A strong, unique password that has leaked still is a problem, and the worst one.
    const std::vector<PasswordEntry> entries = {
        record("weak", "heslo"), record("leaked", list.lines[7].second), record("fine", "Kx7#mQ2!vL9$pR4&")};
    const PasswordHealthReport report = check_password_health(entries, &breached);
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(entries[report.problems[0].position].title, "leaked");
    EXPECT_EQ(report.problems[0].breach_count, 8u);
    EXPECT_EQ(report.breached, 1u);
}

TEST(BreachedList, RefusesWhatIsNoList) {
    TempHome home;
    EXPECT_THROW(BreachedPasswordList(home.path() / "missing.txt"), BreachedListError);
    write_file(home.path() / "counts.txt", "password:12\n");
    EXPECT_THROW(BreachedPasswordList(home.path() / "counts.txt").find_password("password"),
                 BreachedListError);
    write_file(home.path() / "long.txt", std::string(10000, 'A'));
    EXPECT_THROW(BreachedPasswordList(home.path() / "long.txt").find_password("password"), BreachedListError);
}

// A list the search cannot trust is refused rather than searched: a false "not breached" is
// worse than no answer.
TEST(BreachedList, RefusesAListOutOfHashOrderAndSaturatesCounts) {
    TempHome home;
    const auto path = home.path() / "pwned.txt";
    ListFile small = make_list(200, "\n");
    std::swap(small.lines[10], small.lines[150]);
    std::string text;
    for (const auto& [hash, password] : small.lines) text += hash + ":1\n";
    write_file(path, text);
    EXPECT_THROW(BreachedPasswordList{path}, BreachedListError) << "a small list is checked line by line";

    const std::string hash = sha1_hex("password");
    write_file(path, hash + ":18446744073709551621\n");
    EXPECT_EQ(BreachedPasswordList(path).find_hash(hash), std::numeric_limits<std::uint64_t>::max());
    write_file(path, hash + ":18446744073709551615\n");
    EXPECT_EQ(BreachedPasswordList(path).find_hash(hash), std::numeric_limits<std::uint64_t>::max());
    write_file(path, hash + ":1\n\n" + sha1_hex("x") + ":1\n");
    EXPECT_THROW(BreachedPasswordList{path}, BreachedListError) << "a blank line inside the list";
}

// A large list is checked by a sample at open and then on every line the search meets: lines out
// of order between two sampled lines make a lookup that passes them fail instead of missing.
TEST(BreachedList, ALargeListOutOfOrderBetweenItsSampledLinesFailsTheLookupsThatMeetIt) {
    TempHome home;
    const auto path = home.path() / "pwned.txt";
    ListFile list = make_list(40000, "\n");
    std::vector<std::size_t> starts;
    std::string text;
    for (std::size_t i = 0; i < list.lines.size(); ++i) {
        starts.push_back(text.size());
        text += list.lines[i].first + ":" + std::to_string(i + 1) + "\n";
    }
    ASSERT_GT(text.size(), 1u << 20);
    write_file(path, text);
    ASSERT_NO_THROW(BreachedPasswordList{path});

    // Reverse the lines that lie well inside one stretch between two sampled positions.
    const std::size_t stretch = text.size() / 256, from = stretch * 100 + 200, to = stretch * 101 - 200;
    std::size_t first = 0;
    while (starts[first] < from) ++first;
    std::size_t last = first;
    while (starts[last + 1] + 60 < to) ++last;
    ASSERT_GT(last - first, 20u);
    std::string reversed;
    for (std::size_t i = last + 1; i-- > first;)
        reversed += list.lines[i].first + ":" + std::to_string(i + 1) + "\n";
    text.replace(starts[first], starts[last + 1] - starts[first], reversed);
    write_file(path, text);
    const BreachedPasswordList breached(path);
    std::size_t refused = 0;
    for (std::size_t i = first; i <= last; ++i) {
        try {
            // Found with its own count, or refused: never a silent miss.
            EXPECT_EQ(breached.find_password(list.lines[i].second), i + 1) << i;
        } catch (const BreachedListError& e) {
            EXPECT_TRUE(std::string(e.what()).find("není seřazený") != std::string::npos) << e.what();
            ++refused;
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(breached.find_password(list.lines[7].second), 8u) << "lookups elsewhere still work";
}

}  // namespace
}  // namespace kalvor
