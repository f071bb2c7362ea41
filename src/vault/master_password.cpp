// SPDX-License-Identifier: GPL-3.0-or-later
#include "vault/master_password.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kalvor {

// U8_NEXT moves i past one code point, or past an ill-formed sequence, which also counts as one.
// "šíp" is 5 bytes (2 + 2 + 1) and gives 3.
std::size_t code_point_count(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t count = 0;
    for (std::int32_t i = 0; i < length; ++count) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
    }
    return count;
}

bool has_outer_whitespace(std::string_view text) {
    // Both macros below need at least one byte to read.
    if (text.empty()) return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    UChar32 first;
    U8_NEXT(s, i, length, first);
    std::int32_t end = length;
    UChar32 last;
    U8_PREV(s, 0, end, last);
    // Ill-formed bytes decode to a negative value and are not taken for whitespace. A text of one
    // character is tested twice, as first and as last.
    return (first >= 0 && u_isUWhiteSpace(first)) || (last >= 0 && u_isUWhiteSpace(last));
}

bool has_control_character(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Tests code points, not bytes: "č" is C4 8D in UTF-8, and its second byte alone would
        // fall into the range 0x7F to 0x9F.
        if ((c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// Returns the first rule broken, in a fixed order. A missing new password or confirmation ends the
// check with ok at that point; without a confirmation, neither the repetition nor the old password
// has been compared with the new one.
MasterPasswordChangeCheck check_master_password_change(std::string_view old_password,
                                                       std::optional<std::string_view> new_password,
                                                       std::optional<std::string_view> confirmation) {
    using enum MasterPasswordChangeCheck;
    if (old_password.empty()) return old_missing;
    if (!new_password) return ok;
    if (code_point_count(*new_password) < MIN_MASTER_PASSWORD_LENGTH) return new_too_short;
    if (has_outer_whitespace(*new_password)) return new_outer_whitespace;
    if (has_control_character(*new_password)) return new_control_character;
    if (!confirmation) return ok;
    // The confirmation comes before the comparison with the old password: a user who mistyped
    // the repetition is told that first.
    if (*new_password != *confirmation) return confirmation_differs;
    if (*new_password == old_password) return same_as_old;
    return ok;
}

}  // namespace kalvor
