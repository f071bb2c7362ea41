// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every value typed or imported into a record goes through.
#include <gtest/gtest.h>

#include <string>

#include "core/vault/entry.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/text.hpp"

namespace kalvor {
namespace {

TEST(TextRules, TrimmingDropsUnicodeWhitespaceAtBothEndsOnly) {
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  Pošta  ", "Pošta"},
        {"a b\tc", "a b\tc"},                        // inside stays
        {"\u00a0\u2003Škoda\u3000\u2028", "Škoda"},  // no-break, em, ideographic, line separator
        {"\u200bx\u200b", "\u200bx\u200b"},          // a zero-width space is no White_Space
        {"\u0085x\u0085", "x"},                      // next line, a C1 character with the property
        {" \xff ", "\xff"},                          // an ill-formed byte stops the trimming
        {"😀 ", "😀"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(trim_whitespace(c.text)), c.trimmed) << c.text;
}

TEST(TextRules, Utf8Validation) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"Žluťoučký kůň 😀", true},
        {"\xff", false},
        {"\xc3", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"\xef\xbf\xbf", true},  // a noncharacter is still well-formed
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
}

TEST(TextRules, OnlyTheThreeStoredCategoriesAreKept) {
    const struct {
        std::string given, stored;
    } cases[] = {
        {"Oblíbené", "Oblíbené"}, {" Práce\t", "Práce"}, {"Osobní", "Osobní"}, {"Vše", "Osobní"},
        {"práce", "Osobní"},      {"Work", "Osobní"},    {"", "Osobní"},
    };
    for (const auto& c : cases) EXPECT_EQ(stored_category(c.given), c.stored) << c.given;
}

}  // namespace
}  // namespace kalvor
