// SPDX-License-Identifier: GPL-3.0-or-later
#include "vault/search_text.hpp"

#include <unicode/ucasemap.h>

#include <stdexcept>

#include "vault/secure.hpp"

namespace kalvor {
namespace {

// Lowers the ASCII letters in place; true when the text is pure ASCII.
bool ascii_lower_in_place(std::string& text) {
    unsigned char high = 0;
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        high |= u;
        if (static_cast<unsigned>(u - 'A') < 26u) c = static_cast<char>(u + 32);
    }
    return high < 0x80;
}

const UCaseMap* root_case_map() {
    static const UCaseMap* map = [] {
        UErrorCode error = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", U_FOLD_CASE_DEFAULT, &error);  // "": the root locale
        if (U_FAILURE(error)) throw std::runtime_error("ICU: case mapping is not available.");
        return m;
    }();
    return map;
}

void lower_in_place(std::string& text) {
    if (ascii_lower_in_place(text)) return;
    // Its ASCII letters are lowered already, which changes nothing of what ICU makes of the rest.
    std::string source = std::move(text);
    text.assign(source.size() + 16, '\0');
    for (;;) {
        UErrorCode error = U_ZERO_ERROR;
        const int32_t size =
            ucasemap_utf8ToLower(root_case_map(), text.data(), static_cast<int32_t>(text.size()),
                                 source.data(), static_cast<int32_t>(source.size()), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            secure_wipe(text);
            text.assign(static_cast<std::size_t>(size), '\0');
            continue;
        }
        secure_wipe(source);  // record text, wiped like the records themselves
        if (U_FAILURE(error)) throw std::runtime_error("ICU: lower-casing failed.");
        text.resize(static_cast<std::size_t>(size));
        return;
    }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string out(text);
    lower_in_place(out);
    return out;
}

std::string search_text(const PasswordEntry& entry) {
    std::string text;
    text.reserve(entry.title.size() + entry.username.size() + entry.url.size() + entry.note.size() + 3);
    text.append(entry.title).append(" ").append(entry.username).append(" ").append(entry.url);
    text.append(" ").append(entry.note);
    lower_in_place(text);
    return text;
}

}  // namespace kalvor
