// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/entry.hpp"

#include <unistd.h>

#include "core/vault/secure.hpp"
#include "core/vault/text.hpp"

namespace kalvor {

namespace {

// Ids are no secret, but they are drawn often (an import makes thousands): the random bytes come
// from the secure source 4 KiB at a time instead of one call per id.
std::string random_id_bytes() {
    thread_local std::string pool;
    thread_local std::size_t used = 0;
    thread_local pid_t owner = 0;
    // A forked child must not hand out the ids its parent will.
    if (used + 16 > pool.size() || owner != ::getpid()) {
        pool = random_bytes(4096);
        used = 0;
        owner = ::getpid();
    }
    std::string raw = pool.substr(used, 16);
    used += 16;
    return raw;
}

}  // namespace

std::string stored_category(std::string_view given) {
    const std::string_view category = trim_whitespace(given);
    for (const char* stored : {CATEGORY_FAVORITE, CATEGORY_WORK, CATEGORY_PERSONAL})
        if (category == stored) return stored;
    return DEFAULT_CATEGORY;
}

std::string new_entry_id() {
    std::string raw = random_id_bytes();
    raw[6] = static_cast<char>((raw[6] & 0x0f) | 0x40);  // version 4
    raw[8] = static_cast<char>((raw[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        const auto byte = static_cast<unsigned char>(raw[i]);
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0x0f]);
    }
    return out;
}

}  // namespace kalvor
