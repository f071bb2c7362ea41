/*
 * Turns bytes into padded base64 text and back, in the standard and the URL-safe alphabet. Both
 * encoders share one routine and differ only in the alphabet passed to it. Each decoder first maps
 * characters to 6-bit values through a reverse table built at compile time, applies its own rules
 * for stray characters and padding, and then hands the values to a shared routine that packs them
 * into bytes. That routine checks nothing, so the group length has to be settled before it is
 * called.
 */
#include "vault/base64.hpp"

#include <array>

namespace kalvor {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, const char* alphabet) {
    std::string out;
    // Rounds up to whole groups of three, four characters each: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One or two bytes remain, and the missing low bits stay zero. "M" (0x4D) gives the values 19
    // and 16, so "TQ" and two "=".
    if (rest) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

using Table = std::array<signed char, 256>;

constexpr Table make_table(const char* alphabet) {
    Table t{};
    // -1 marks a character outside the alphabet; zero would not do, as it is the value of "A".
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}

constexpr Table kStandardTable = make_table(kStandard);
constexpr Table kUrlSafeTable = make_table(kUrlSafe);

// Decodes a sequence of 6-bit values; a final group of 2 or 3 values yields 1 or 2 bytes and
// its leftover low bits are dropped.
std::string decode_values(const std::string& values) {
    std::string out;
    out.reserve(values.size() / 4 * 3 + 2);
    unsigned acc = 0;
    int bits = 0;
    for (char c : values) {
        // Old bits shift out at the top of the unsigned value harmlessly, since at most 12 low
        // bits are still needed.
        acc = (acc << 6) | static_cast<unsigned char>(c);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard); }
std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrlSafe); }

std::optional<std::string> base64_decode_lenient(std::string_view text) {
    std::string values;
    values.reserve(text.size());
    std::size_t pads_after_last = 0;
    for (char c : text) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const signed char v = kStandardTable[static_cast<unsigned char>(c)];
        if (v >= 0) {
            values.push_back(static_cast<char>(v));
            // Only "=" after the last alphabet character count: "TQ=" fails, while "TQ=" followed
            // by a newline and "=" decodes.
            pads_after_last = 0;
        } else if (c == '=') {
            ++pads_after_last;  // an "=" inside the text is skipped like any other stray character
        }
    }
    switch (values.size() % 4) {
        case 1:
            // A lone value holds 6 bits, too few for a byte.
            return std::nullopt;
        case 2:
            if (pads_after_last < 2) return std::nullopt;
            break;
        case 3:
            if (pads_after_last < 1) return std::nullopt;
            break;
        default:
            break;
    }
    return decode_values(values);
}

std::optional<std::string> base64url_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    std::string values;
    values.reserve(text.size());
    for (std::size_t i = 0; i + pads < text.size(); ++i) {
        const signed char v = kUrlSafeTable[static_cast<unsigned char>(text[i])];
        // An "=" before the counted padding also ends here, as in "T===".
        if (v < 0) return std::nullopt;
        values.push_back(static_cast<char>(v));
    }
    // Padding must complete the last group exactly.
    const std::size_t rem = values.size() % 4;
    if ((rem == 0 && pads != 0) || rem == 1 || (rem == 2 && pads != 2) || (rem == 3 && pads != 1))
        return std::nullopt;
    return decode_values(values);
}

}  // namespace kalvor
