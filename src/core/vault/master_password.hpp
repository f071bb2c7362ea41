// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kalvor {

inline constexpr std::size_t MIN_MASTER_PASSWORD_LENGTH = 8;

// What is wrong with a master password typed to create or open a vault, as the user is told: the
// first check that fails, in this order.
enum class MasterPasswordCheck {
    ok,
    too_short,             // fewer than MIN_MASTER_PASSWORD_LENGTH code points
    outer_whitespace,      // begins or ends with Unicode whitespace
    control_character,     // holds a control character (has_control_character)
    confirmation_missing,  // a vault is being created and the confirmation is empty
    confirmation_differs,  // the confirmation is not the password, character for character
};

// The checks of the login and create screen and of kalvor-cli init. `confirmation` is given only
// where a vault is created, and once it has been typed; without it the checks stop, with `ok`,
// before the confirmation's.
MasterPasswordCheck check_master_password(std::string_view password,
                                          std::optional<std::string_view> confirmation);

// What is wrong with the input of a change of master password, as the user is told: the first
// check that fails, in this order.
enum class MasterPasswordChangeCheck {
    ok,
    old_missing,            // the old password is empty
    new_too_short,          // fewer than MIN_MASTER_PASSWORD_LENGTH code points
    new_outer_whitespace,   // begins or ends with Unicode whitespace
    new_control_character,  // holds a control character (has_control_character)
    confirmation_differs,   // the confirmation is not the new password, character for character
    same_as_old,            // the new password is the old one
};

// The checks made before the vault is asked to change its master password (which then decides
// whether the old one is right). All texts are UTF-8. A caller that reads the texts one after the
// other passes those it has: the checks stop, with `ok`, before the first one that needs a text
// not given yet, so that each problem can be reported as soon as its text is known.
MasterPasswordChangeCheck check_master_password_change(std::string_view old_password,
                                                       std::optional<std::string_view> new_password,
                                                       std::optional<std::string_view> confirmation);

// The translation keys of what a failed check tells the user: the message and the title of its box,
// an error box for two texts that differ, a warning for the rest.
struct CheckMessage {
    std::string_view text_key;
    std::string_view title_key;
    bool is_error = false;
};
CheckMessage check_message(MasterPasswordCheck check);
CheckMessage check_message(MasterPasswordChangeCheck check);

// Code points of a UTF-8 text; an ill-formed sequence counts as one.
std::size_t code_point_count(std::string_view text);
// Whether the text begins or ends with a character of Unicode's White_Space property.
bool has_outer_whitespace(std::string_view text);
// Whether the text holds a control character: C0 (U+0000 to U+001F, the tab included), DEL
// (U+007F) or C1 (U+0080 to U+009F). No password field of the window can type one, so a master
// password with one would open the vault from the command line only; it is refused wherever a
// master password is set.
bool has_control_character(std::string_view text);

}  // namespace kalvor
