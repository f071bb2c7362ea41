/*
 * Makes record identifiers by drawing 16 random bytes, fixing the version and variant bits, and
 * writing them as lowercase hex.
 */
#include "vault/entry.hpp"

#include "vault/secure.hpp"

namespace kalvor {

std::string new_entry_id() {
    std::string raw = random_bytes(16);
    raw[6] = static_cast<char>((raw[6] & 0x0f) | 0x40);  // version 4
    raw[8] = static_cast<char>((raw[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 dashes.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        const auto byte = static_cast<unsigned char>(raw[i]);
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0x0f]);
    }
    return out;
}

}  // namespace kalvor
