// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// UTF-16 bytes of the text in either byte order, optionally after a byte-order mark.
inline std::string utf16(std::u16string_view text, bool big_endian, bool mark = true) {
    std::string out;
    const auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    if (mark) put(u'\uFEFF');
    for (const char16_t unit : text) put(unit);
    return out;
}
