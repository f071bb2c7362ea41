// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/vault/master_password.hpp"

using namespace kalvor;

// The checks of a change of master password: the first that fails wins, and a text not read yet
// stops them before the check that needs it.
TEST(MasterPasswordChange, FirstFailingCheckInOrder) {
    using enum MasterPasswordChangeCheck;
    using Text = std::optional<std::string_view>;
    const std::string_view old = "correct horse 1";
    struct Case {
        std::string_view old_password;
        Text new_password, confirmation;
        MasterPasswordChangeCheck expected;
    } cases[] = {
        {"", "", "", old_missing},
        {"", "short", "other", old_missing},
        {"", std::nullopt, std::nullopt, old_missing},
        {old, std::nullopt, std::nullopt, ok},
        {"x", "new pass 1", "new pass 1", ok},  // the old one is only tested for emptiness
        {" ", "new pass 1", "new pass 1", ok},
        {old, "sevench", "whatever else", new_too_short},
        {old, "sevench", std::nullopt, new_too_short},
        {old, "", "", new_too_short},
        // Characters, not bytes or UTF-16 units: four emoji are four, eight Czech letters eight.
        {old, "😀😀😀😀😀😀😀", "😀😀😀😀😀😀😀", new_too_short},
        {old, "žluťouč", "žluťouč", new_too_short},
        {old, "žluťoučk", "žluťoučk", ok},
        {old, "eight ch", "eight ch", ok},
        {old, "ninechar ", "ninechar ", new_outer_whitespace},
        {old, "\tninechar", "\tninechar", new_outer_whitespace},
        {old, "        ", "        ", new_outer_whitespace},
        {old, "ninechar\u00a0", "ninechar\u00a0", new_outer_whitespace},  // no-break space
        {old, "\u3000ninechar", "\u3000ninechar", new_outer_whitespace},  // ideographic space
        {old, "ninechar ", std::nullopt, new_outer_whitespace},
        {old, "nine char", "nine char", ok},                       // inner whitespace is allowed...
        {old, "nine\tchar", "nine\tchar", new_control_character},  // ...but a tab is a control character
        // Control characters come after the whitespace check and before the confirmation.
        {old,
         "nine\x1b"
         "char",
         "other", new_control_character},
        // The whitespace warning comes before the mismatch.
        {old, " new pass 1", "new pass 1", new_outer_whitespace},
        {old, "new pass 1", "new pass 1 ", confirmation_differs},
        {old, "new pass 1", "New pass 1", confirmation_differs},
        {old, "new pass 1", "", confirmation_differs},
        {old, "new pass 1", std::nullopt, ok},
        // The mismatch comes before the comparison with the old password.
        {old, old, "correct horse 2", confirmation_differs},
        {old, old, old, same_as_old},
        {old, "correct horse 1 ", "correct horse 1 ", new_outer_whitespace},
        {old, "Correct horse 1", "Correct horse 1", ok},  // comparisons are exact
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_master_password_change(c.old_password, c.new_password, c.confirmation), c.expected)
            << "old '" << c.old_password << "' new '" << c.new_password.value_or("(not read)") << "' again '"
            << c.confirmation.value_or("(not read)") << "'";
    }
}

// C0, DEL and C1 anywhere are refused; the characters next to those ranges are not.
TEST(MasterPassword, ControlCharacters) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        bool control;
    } cases[] = {
        {"nine\0char"s, true},
        {"nine\x01char", true},
        {"nine\achar", true},
        {"nine\x1b[0m", true},
        {"nine\x1f"
         "char",
         true},
        {"nine\x7f"
         "char",
         true},
        {"nine\u0080char", true},
        {"nine\u0085char", true},
        {"nine\u009fchar", true},
        {"nine\nchar", true},
        {"nine char", false},
        {"nine~char", false},
        {"nine\u00a0char", false},
        {"nine\u00a1char", false},
        {"žluťoučký kůň", false},
        {"😀😀😀😀😀😀😀😀", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_control_character(c.text), c.control) << c.text;
}

// The login and create screen's checks, which kalvor-cli init makes too: the first that fails wins,
// and without a confirmation (opening a vault, or before it is typed) they stop before it.
TEST(MasterPassword, CreateAndOpenChecksInOrder) {
    using enum MasterPasswordCheck;
    using Text = std::optional<std::string_view>;
    const struct {
        std::string_view password;
        Text confirmation;
        MasterPasswordCheck expected;
    } cases[] = {
        {"", std::nullopt, too_short},
        {"sevench", "sevench", too_short},
        {"žluťouč", std::nullopt, too_short},  // seven characters, fourteen bytes
        {"žluťoučk", std::nullopt, ok},
        {"eight ch", std::nullopt, ok},  // inner whitespace is allowed
        {" eight ch", std::nullopt, outer_whitespace},
        {"eight ch\u00a0", "eight ch\u00a0", outer_whitespace},
        {"nine\tchar", std::nullopt, control_character},
        {"nine\x1b"
         "char",
         "", control_character},  // the password's own checks come first
        {"eight ch", "", confirmation_missing},
        {"eight ch", "eight cH", confirmation_differs},
        {"eight ch", "eight ch ", confirmation_differs},
        {"eight ch", "eight ch", ok},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_master_password(c.password, c.confirmation), c.expected)
            << "'" << c.password << "' again '" << c.confirmation.value_or("(none)") << "'";
}
