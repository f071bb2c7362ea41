// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kalvor {

namespace {

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Drops leading and trailing code points with the Unicode White_Space property. Of the ASCII
// characters only tab, line feed, vertical tab, form feed, carriage return and space have it, so
// ASCII ends are handled without decoding; any other byte goes through ICU.
std::string_view trim_whitespace(std::string_view text) {
    const char* s = text.data();
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        if (static_cast<unsigned char>(s[begin]) < 0x80) {
            if (!is_ascii_white_space(s[begin])) break;
            ++begin;
            continue;
        }
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        if (static_cast<unsigned char>(s[end - 1]) < 0x80) {
            if (!is_ascii_white_space(s[end - 1])) break;
            --end;
            continue;
        }
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace kalvor
