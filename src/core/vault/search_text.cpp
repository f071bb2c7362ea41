// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/search_text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf8.h>

#include <stdexcept>

#include "core/vault/secure.hpp"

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

// Letters that carry their mark in their shape and have no decomposition, as people type them
// without it (lower-case only: the text is lower-cased first).
const char* plain_letters(UChar32 c) {
    switch (c) {
        case 0x00DF:
            return "ss";  // ß
        case 0x00E6:
            return "ae";  // æ
        case 0x00F0:
            return "d";  // ð
        case 0x00F8:
            return "o";  // ø
        case 0x00FE:
            return "th";  // þ
        case 0x0111:
            return "d";  // đ
        case 0x0127:
            return "h";  // ħ
        case 0x0131:
            return "i";  // ı
        case 0x0142:
            return "l";  // ł
        case 0x0153:
            return "oe";  // œ
        case 0x0167:
            return "t";  // ŧ
        default:
            return nullptr;
    }
}

void append_utf8(std::string& out, UChar32 c) {
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(bytes, length, U8_MAX_LENGTH, c, error);
    if (!error) out.append(bytes, static_cast<std::size_t>(length));
}

bool is_mark(UChar32 c) { return u_charType(c) == U_NON_SPACING_MARK; }

// The text after the separator: what the search finds when the query has no marks of its own.
constexpr char FOLDED_SEPARATOR = '\0';

}  // namespace

std::string fold_accents(std::string_view lowered) {
    std::string out;
    out.reserve(lowered.size());
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&error);
    const char* s = lowered.data();
    const auto length = static_cast<int32_t>(lowered.size());
    for (int32_t i = 0; i < length;) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out.push_back(s[i++]);
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out.append(s + start, static_cast<std::size_t>(i - start));
            continue;
        }
        if (is_mark(c)) continue;
        if (const char* plain = plain_letters(c)) {
            out += plain;
            continue;
        }
        UChar parts[16];
        const int32_t n = U_SUCCESS(error) ? unorm2_getDecomposition(nfd, c, parts, 16, &error) : -1;
        if (n <= 0 || U_FAILURE(error)) {
            error = U_ZERO_ERROR;
            append_utf8(out, c);
            continue;
        }
        for (int32_t k = 0; k < n;) {
            UChar32 part;
            U16_NEXT(parts, k, n, part);
            if (is_mark(part)) continue;
            if (const char* plain = plain_letters(part))
                out += plain;
            else
                append_utf8(out, part);
        }
    }
    return out;
}

SearchQuery search_query(std::string_view typed) {
    SearchQuery query;
    query.needle = unicode_lower(typed);
    std::erase(query.needle, FOLDED_SEPARATOR);
    query.exact = fold_accents(query.needle) != query.needle;
    return query;
}

bool search_matches(std::string_view text, const SearchQuery& query) {
    if (query.exact) text = text.substr(0, text.find(FOLDED_SEPARATOR));
    return text.find(query.needle) != std::string_view::npos;
}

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
    // Without its marks too, for queries typed without them; a text without any keeps one copy.
    std::string folded = fold_accents(text);
    if (folded != text) {
        text.reserve(text.size() + 1 + folded.size());
        text.push_back(FOLDED_SEPARATOR);
        text += folded;
    }
    secure_wipe(folded);
    return text;
}

}  // namespace kalvor
