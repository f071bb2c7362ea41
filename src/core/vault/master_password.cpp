// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/master_password.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kalvor {

// Checks master passwords in UTF-8 and names the texts that tell the user what is wrong. Both
// check functions run the same three tests on the password to be set (length, outer whitespace,
// control characters) and return at the first failure, so the order of their ifs decides which
// problem is reported. The check_message overloads turn that result into translation keys. No
// state is kept between calls.
std::size_t code_point_count(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t count = 0;
    // U8_NEXT moves i past a whole sequence, so the header advances only the count: eight "é" are
    // 16 bytes but count as 8.
    for (std::int32_t i = 0; i < length; ++count) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
    }
    return count;
}

bool has_outer_whitespace(std::string_view text) {
    // Both macros below read a byte before any bounds check, so an empty text must leave here.
    if (text.empty()) return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    UChar32 first;
    U8_NEXT(s, i, length, first);
    std::int32_t end = length;
    UChar32 last;
    // Steps back from the end to the start of the last code point, so a multi-byte space such as
    // U+3000 is seen whole.
    U8_PREV(s, 0, end, last);
    // ICU sets a negative value for an ill-formed sequence, which counts as no whitespace here.
    return (first >= 0 && u_isUWhiteSpace(first)) || (last >= 0 && u_isUWhiteSpace(last));
}

bool has_control_character(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Compares decoded code points, not bytes: "Å" is C3 85, and its second byte is not taken
        // for U+0085.
        if ((c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

MasterPasswordCheck check_master_password(std::string_view password,
                                          std::optional<std::string_view> confirmation) {
    using enum MasterPasswordCheck;
    if (code_point_count(password) < MIN_MASTER_PASSWORD_LENGTH) return too_short;
    if (has_outer_whitespace(password)) return outer_whitespace;
    if (has_control_character(password)) return control_character;
    if (!confirmation) return ok;
    // The password has at least 8 code points by now, so without this line an empty confirmation
    // would be reported as differing.
    if (confirmation->empty()) return confirmation_missing;
    if (*confirmation != password) return confirmation_differs;
    return ok;
}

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
    // Reached only with a confirmation: a caller that passes none gets ok even when the new
    // password equals the old one.
    if (*new_password == old_password) return same_as_old;
    return ok;
}

CheckMessage check_message(MasterPasswordCheck check) {
    switch (check) {
        case MasterPasswordCheck::ok:
            break;
        case MasterPasswordCheck::too_short:
            return {"master_password_short", "weak_master_title"};
        case MasterPasswordCheck::outer_whitespace:
            return {"master_password_spaces", "invalid_master_title"};
        case MasterPasswordCheck::control_character:
            return {"master_password_control", "invalid_master_title"};
        case MasterPasswordCheck::confirmation_missing:
            return {"confirmation_missing", "confirmation_missing_title"};
        case MasterPasswordCheck::confirmation_differs:
            return {"master_passwords_differ", "passwords_differ_title", true};
    }
    // Reached for ok: both keys are empty and is_error is false.
    return {};
}

// Titles for weak, invalid and differing passwords use the same keys as the overload above, while
// the text keys are its own.
CheckMessage check_message(MasterPasswordChangeCheck check) {
    switch (check) {
        case MasterPasswordChangeCheck::ok:
            break;
        case MasterPasswordChangeCheck::old_missing:
            return {"enter_old_password", "missing_password_title"};
        case MasterPasswordChangeCheck::new_too_short:
            return {"new_master_short", "weak_master_title"};
        case MasterPasswordChangeCheck::new_outer_whitespace:
            return {"new_master_spaces", "invalid_master_title"};
        case MasterPasswordChangeCheck::new_control_character:
            return {"new_master_password_control", "invalid_master_title"};
        case MasterPasswordChangeCheck::confirmation_differs:
            return {"new_master_differs", "passwords_differ_title", true};
        case MasterPasswordChangeCheck::same_as_old:
            return {"new_master_same", "same_password_title"};
    }
    return {};
}

}  // namespace kalvor
