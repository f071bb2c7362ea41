// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/vault/parallel.hpp"

namespace kalvor {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every 12-bit value as its two characters, so that three bytes become four characters in two
// lookups.
struct PairTable {
    char pairs[4096][2];
    explicit PairTable(const char* alphabet) {
        for (int v = 0; v < 4096; ++v) {
            pairs[v][0] = alphabet[v >> 6];
            pairs[v][1] = alphabet[v & 63];
        }
    }
};

const PairTable& pair_table(const char* alphabet) {
    static const PairTable standard(kStandard), url_safe(kUrlSafe);
    return alphabet == kStandard ? standard : url_safe;
}

// Three bytes to four characters at a time; the last group padded with "=".
void encode_run(std::string_view bytes, const char* alphabet, char* o) {
    const PairTable& table = pair_table(alphabet);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        std::memcpy(o, table.pairs[v >> 12], 2);
        std::memcpy(o + 2, table.pairs[v & 0xfff], 2);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest) {
        unsigned v = in[i] << 16;
        if (rest == 2) v |= in[i + 1] << 8;
        o[0] = alphabet[(v >> 18) & 63];
        o[1] = alphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
}

// From this many bytes (a vault of about 10,000 records) a text is encoded or decoded in parts at
// the same time; below it a thread costs more than it saves.
constexpr std::size_t kInPartsFrom = 3u << 20;

void encode_append(std::string& out, std::string_view bytes, const char* alphabet) {
    // Written in place at the end of `out`, in parts of whole groups of three bytes.
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    const std::size_t parts = bytes.size() >= kInPartsFrom ? parallel_parts() : 1;
    if (parts == 1) return encode_run(bytes, alphabet, out.data() + start);
    const std::size_t groups = bytes.size() / 3;
    run_in_parallel(parts, [&](std::size_t p) {
        const std::size_t first = groups * p / parts, end = p + 1 < parts ? groups * (p + 1) / parts : groups;
        const std::size_t length = p + 1 < parts ? (end - first) * 3 : bytes.size() - first * 3;
        encode_run(bytes.substr(first * 3, length), alphabet, out.data() + start + first * 4);
    });
}

using Table = std::array<signed char, 256>;

constexpr Table make_table(const char* alphabet) {
    Table t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}

constexpr Table kStandardTable = make_table(kStandard);
constexpr Table kUrlSafeTable = make_table(kUrlSafe);

// Decodes `count` characters of the table's alphabet in one pass; false (and `out` unspecified)
// when one of them is not in the alphabet. A final group of 2 or 3 characters yields 1 or 2 bytes
// and its leftover low bits are dropped.
// Each character's bits already in place among the three bytes its group of four becomes, one
// table per position in the group (the bytes in memory order as a little-endian word); a
// character outside the alphabet sets bit 24, which no valid character touches. Four lookups in
// tables that stay in the first-level cache make a group.
struct QuadDecodeTable {
    std::uint32_t at[4][256];
    explicit QuadDecodeTable(const Table& table) {
        for (int c = 0; c < 256; ++c) {
            const std::uint32_t v = static_cast<std::uint32_t>(table[c]);
            const bool bad = table[c] < 0;
            at[0][c] = bad ? kBadChar : v << 2;
            at[1][c] = bad ? kBadChar : (v >> 4) | ((v & 15) << 12);
            at[2][c] = bad ? kBadChar : ((v >> 2) << 8) | ((v & 3) << 22);
            at[3][c] = bad ? kBadChar : v << 16;
        }
    }
    static constexpr std::uint32_t kBadChar = 1u << 24;
};

const QuadDecodeTable& quad_decode_table(const Table& table) {
    static const QuadDecodeTable standard(kStandardTable), url_safe(kUrlSafeTable);
    return &table == &kStandardTable ? standard : url_safe;
}

std::size_t decoded_size(std::size_t count) {
    return count / 4 * 3 + (count % 4 == 3 ? 2 : count % 4 == 2 ? 1 : 0);
}

// Writes the bytes of `count` characters to `o`, which may be `text` itself or lie before it: each
// group of four characters is read before its three bytes are written.
bool decode_run(const char* text, std::size_t count, const Table& table, char* o) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    int bad = 0;
    const auto& quad = quad_decode_table(table).at;
    std::uint32_t bad_bits = 0;
    // Four bytes are stored for each group's three: the fourth is overwritten by the next group,
    // and a next group is always there (the loop stops one group early). The store lands at or
    // before the group just read, so decoding in place stays correct.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= count; i += 4, o += 3) {
            const std::uint32_t v =
                quad[0][in[i]] | quad[1][in[i + 1]] | quad[2][in[i + 2]] | quad[3][in[i + 3]];
            bad_bits |= v;
            std::memcpy(o, &v, 4);
        }
    }
    if (bad_bits & QuadDecodeTable::kBadChar) return false;
    for (; i + 4 <= count; i += 4, o += 3) {
        const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        bad |= a | b | c | d;
        const unsigned v = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                           (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
    }
    const std::size_t rest = count - i;
    if (rest >= 2) {
        const int a = table[in[i]], b = table[in[i + 1]], c = rest == 3 ? table[in[i + 2]] : 0;
        bad |= a | b | c;
        const unsigned v = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                           (static_cast<unsigned>(c) << 6);
        o[0] = static_cast<char>(v >> 16);
        if (rest == 3) o[1] = static_cast<char>(v >> 8);
    } else if (rest == 1) {
        bad |= table[in[i]];
    }
    return bad >= 0;
}

// Where each part of `count` characters begins, in whole groups of four; the last entry is
// `count`.
std::vector<std::size_t> part_starts(std::size_t count) {
    const std::size_t parts = count >= kInPartsFrom ? parallel_parts() : 1;
    std::vector<std::size_t> starts(parts + 1);
    for (std::size_t p = 0; p < parts; ++p) starts[p] = count / 4 * p / parts * 4;
    starts[parts] = count;
    return starts;
}

// decode_run for a text of any size, in parts at the same time when it is large. When `o` lies
// in the text or before it (the text decoded where it lies, which the caller owns), a part's
// bytes would land on characters an earlier part has still to read: each part is decoded where
// it lies, and the parts are then moved down into place one after another.
bool decode_run_in_parts(const char* text, std::size_t count, const Table& table, char* o) {
    const std::vector<std::size_t> starts = part_starts(count);
    const std::size_t parts = starts.size() - 1;
    if (parts == 1) return decode_run(text, count, table, o);
    const auto at = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const bool overlaps = at(o) < at(text + count) && at(o + decoded_size(count)) > at(text);
    std::vector<char> ok(parts, 0);
    run_in_parallel(parts, [&](std::size_t p) {
        const char* in = text + starts[p];
        char* out = overlaps ? const_cast<char*>(in) : o + starts[p] / 4 * 3;
        ok[p] = decode_run(in, starts[p + 1] - starts[p], table, out);
    });
    for (char part_ok : ok)
        if (!part_ok) return false;
    if (overlaps)
        for (std::size_t p = 0; p < parts; ++p)
            if (o + starts[p] / 4 * 3 != text + starts[p])
                std::memmove(o + starts[p] / 4 * 3, text + starts[p],
                             decoded_size(starts[p + 1] - starts[p]));
    return true;
}

bool decode_run(const char* text, std::size_t count, const Table& table, std::string& out) {
    out.resize(decoded_size(count));
    return decode_run_in_parts(text, count, table, out.data());
}

// True when every character is in the standard alphabet. Comparisons instead of a table, so that
// the compiler checks many characters per instruction: this pass runs over the whole envelope.
bool in_standard_alphabet_run(const char* text, std::size_t count) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    unsigned char bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = in[i];
        const bool ok = static_cast<unsigned char>(c - 'A') < 26 ||
                        static_cast<unsigned char>(c - 'a') < 26 ||
                        static_cast<unsigned char>(c - '0') < 10 || c == '+' || c == '/';
        bad |= static_cast<unsigned char>(!ok);
    }
    return bad == 0;
}

bool in_standard_alphabet(const char* text, std::size_t count) {
    const std::vector<std::size_t> starts = part_starts(count);
    const std::size_t parts = starts.size() - 1;
    if (parts == 1) return in_standard_alphabet_run(text, count);
    std::vector<char> ok(parts, 0);
    run_in_parallel(parts, [&](std::size_t p) {
        ok[p] = in_standard_alphabet_run(text + starts[p], starts[p + 1] - starts[p]);
    });
    return std::all_of(ok.begin(), ok.end(), [](char part_ok) { return part_ok != 0; });
}

// How many "=" end the text (at most `limit`).
std::size_t trailing_pads(std::string_view text, std::size_t limit) {
    std::size_t pads = 0;
    while (pads < limit && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    return pads;
}

}  // namespace

PlainBase64 base64_decode_plain_to(std::string_view text, char* out, std::size_t& size) {
    const std::size_t pads = trailing_pads(text, text.size());
    const std::size_t n = text.size() - pads;
    // Checked whole before anything is written, so that a text decoded where it lies is left
    // intact when it is not plain base64.
    if (!in_standard_alphabet(text.data(), n)) return PlainBase64::not_plain;
    const std::size_t rem = n % 4;
    if (rem == 1 || (rem == 2 && pads < 2) || (rem == 3 && pads < 1)) return PlainBase64::bad_padding;
    decode_run_in_parts(text.data(), n, kStandardTable, out);
    size = decoded_size(n);
    return PlainBase64::decoded;
}

bool base64_decode_plain(std::string_view text, std::optional<std::string>& out) {
    std::string bytes(decoded_size(text.size()), '\0');
    std::size_t size = 0;
    switch (base64_decode_plain_to(text, bytes.data(), size)) {
        case PlainBase64::not_plain:
            return false;
        case PlainBase64::bad_padding:
            out.reset();
            return true;
        case PlainBase64::decoded:
            bytes.resize(size);
            out = std::move(bytes);
            return true;
    }
    return false;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    encode_append(out, bytes, kStandard);
    return out;
}

void base64_encode_append(std::string& out, std::string_view bytes) { encode_append(out, bytes, kStandard); }

std::string base64url_encode(std::string_view bytes) {
    std::string out;
    encode_append(out, bytes, kUrlSafe);
    return out;
}

void base64_of_base64url_to(std::string_view bytes, char* out) {
    // In runs of whole 9-byte groups, whose URL-safe text (12 characters to a group) is whole
    // groups of three characters again; the run's text stays in the first-level cache.
    constexpr std::size_t kRun = 9 * 512;
    char text[kRun / 3 * 4];
    while (bytes.size() >= 9) {
        const std::size_t n = std::min(kRun, bytes.size() / 9 * 9);
        encode_run(bytes.substr(0, n), kUrlSafe, text);
        encode_run(std::string_view(text, n / 3 * 4), kStandard, out);
        out += n / 9 * 16;
        bytes.remove_prefix(n);
    }
    if (bytes.empty()) return;
    encode_run(bytes, kUrlSafe, text);
    encode_run(std::string_view(text, base64_encoded_size(bytes.size())), kStandard, out);
}

std::optional<std::string> base64_decode_lenient(std::string_view text) {
    // Alphabet characters, then only "=": decoded in one pass, as the files we write always are.
    std::optional<std::string> plain;
    if (base64_decode_plain(text, plain)) return plain;

    // Otherwise every character outside the alphabet, "=" included, is skipped; an incomplete
    // last group needs its "=" somewhere after its last alphabet character.
    std::string values;
    values.reserve(text.size());
    std::size_t pads_after_last = 0;
    for (char c : text) {
        if (kStandardTable[static_cast<unsigned char>(c)] >= 0) {
            values.push_back(c);
            pads_after_last = 0;
        } else if (c == '=') {
            ++pads_after_last;
        }
    }
    switch (values.size() % 4) {
        case 1:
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
    std::string out;
    decode_run(values.data(), values.size(), kStandardTable, out);
    return out;
}

namespace {

// The padded URL-safe form's length rules; the count of alphabet characters, or nullopt.
std::optional<std::size_t> strict_count(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const std::size_t pads = trailing_pads(text, 2);
    const std::size_t count = text.size() - pads;
    // Padding must complete the last group exactly.
    const std::size_t rem = count % 4;
    if ((rem == 0 && pads != 0) || rem == 1 || (rem == 2 && pads != 2) || (rem == 3 && pads != 1))
        return std::nullopt;
    return count;
}

}  // namespace

std::optional<std::string> base64url_decode_strict(std::string_view text) {
    const auto count = strict_count(text);
    std::string out;
    if (!count || !decode_run(text.data(), *count, kUrlSafeTable, out)) return std::nullopt;
    return out;
}

bool base64url_decode_strict_in_place(std::string& text) {
    const auto count = strict_count(text);
    if (!count || !decode_run_in_parts(text.data(), *count, kUrlSafeTable, text.data())) return false;
    text.resize(decoded_size(*count));
    return true;
}

}  // namespace kalvor
