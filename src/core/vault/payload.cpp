// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/payload.hpp"

#include <openssl/crypto.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "core/vault/base64.hpp"
#include "core/vault/errors.hpp"
#include "core/vault/parallel.hpp"
#include "core/vault/secure.hpp"

namespace kalvor {
namespace {

// The JSON reader copies the last bytes of what it reads into blocks on its thread's stack; they
// are wiped when the reading ends, however it ends.
struct WipeStackAfter {
    ~WipeStackAfter() { wipe_stack_below(); }
};

constexpr std::string_view kFieldNames[] = {"title", "username", "password", "url", "note", "category", "id"};

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether any byte of `text` is a quote, a backslash or a control character, eight bytes at a
// time: a byte below 0x20, or one that XORs to zero with '"' or '\\', sets its high bit below.
bool any_needs_escape(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto below = [](std::uint64_t w, std::uint64_t n) { return (w - ones * n) & ~w & highs; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (below(w, 0x20) | below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1)) return true;
    }
    for (; i < text.size(); ++i)
        if (needs_escape(static_cast<unsigned char>(text[i]))) return true;
    return false;
}

// Where the payload's text goes: onto the end of a string, into a buffer already of its exact
// size, or nowhere, only counted to learn that size. One serialiser writes all three.
struct StringOut {
    std::string& s;
    void put(std::string_view text) { s.append(text); }
    void put(char c) { s.push_back(c); }
};
struct BufferOut {
    char* at;
    void put(std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    void put(char c) { *at++ = c; }
};
struct CountOut {
    std::size_t size = 0;
    void put(std::string_view text) { size += text.size(); }
    void put(char) { ++size; }
};

template <class Out>
void append_quoted(Out& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.put('"');
    if (!any_needs_escape(text)) {  // nearly every field
        out.put(text);
        out.put('"');
        return;
    }
    std::size_t run = 0;  // start of the characters that are copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        out.put(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"':
                out.put("\\\"");
                break;
            case '\\':
                out.put("\\\\");
                break;
            case '\b':
                out.put("\\b");
                break;
            case '\f':
                out.put("\\f");
                break;
            case '\n':
                out.put("\\n");
                break;
            case '\r':
                out.put("\\r");
                break;
            case '\t':
                out.put("\\t");
                break;
            default:
                out.put("\\u00");
                out.put(hex[c >> 4]);
                out.put(hex[c & 0x0f]);
        }
    }
    out.put(text.substr(run));
    out.put('"');
}

template <class Out>
void append_entry(Out& out, const PasswordEntry& e, int indent, bool with_password) {
    static constexpr std::string_view spaces = "                                ";
    const std::string_view pad = spaces.substr(0, static_cast<std::size_t>(indent));
    const std::string_view member_pad = spaces.substr(0, static_cast<std::size_t>(indent) + 2);
    const WipingString* values[] = {&e.title, &e.username, &e.password, &e.url, &e.note, &e.category, &e.id};
    out.put(pad);
    out.put("{\n");
    bool first = true;
    for (int i = 0; i < 7; ++i) {
        if (i == 2 && !with_password) continue;
        if (!first) out.put(",\n");
        first = false;
        out.put(member_pad);
        out.put('"');
        out.put(kFieldNames[i]);  // the names need no escaping
        out.put("\": ");
        append_quoted(out, *values[i]);
    }
    out.put('\n');
    out.put(pad);
    out.put('}');
}

// Records [first, end) of the list as they stand inside it, each followed by its separator.
template <class Out>
void append_records(Out& out, const std::vector<PasswordEntry>& entries, std::size_t first, std::size_t end,
                    bool with_password) {
    for (std::size_t i = first; i < end; ++i) {
        append_entry(out, entries[i], 2, with_password);
        out.put(i + 1 < entries.size() ? ",\n" : "\n");
    }
}

// From this many records a list is written in parts at the same time.
constexpr std::size_t kWriteInPartsFrom = 20000;

bool is_false_like(const simdjson::dom::element& v) {
    using T = simdjson::dom::element_type;
    switch (v.type()) {
        case T::NULL_VALUE:
            return true;
        case T::BOOL:
            return !v.get_bool().value_unsafe();
        case T::INT64:
            return v.get_int64().value_unsafe() == 0;
        case T::UINT64:
            return v.get_uint64().value_unsafe() == 0;
        case T::DOUBLE:
            return v.get_double().value_unsafe() == 0.0;
        case T::STRING:
            return v.get_string().value_unsafe().empty();
        case T::ARRAY:
            return v.get_array().value_unsafe().size() == 0;
        case T::OBJECT:
            return v.get_object().value_unsafe().size() == 0;
    }
    return false;
}

[[noreturn]] void damaged(std::size_t index, ErrorKind why, std::string_view field = {}) {
    throw VaultValueError(
        ErrorPart(why).with_name(std::string(field)).with_number(static_cast<long long>(index) + 1));
}

bool is_two(const simdjson::dom::element& v) {
    using T = simdjson::dom::element_type;
    switch (v.type()) {
        case T::INT64:
            return v.get_int64().value_unsafe() == 2;
        case T::UINT64:
            return v.get_uint64().value_unsafe() == 2;
        case T::DOUBLE:
            return v.get_double().value_unsafe() == 2.0;
        default:
            return false;
    }
}

std::optional<std::string> base64_member(const simdjson::dom::element& v) {
    std::string_view text;
    if (v.get_string().get(text)) return std::nullopt;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    return base64_decode_lenient(text);
}

}  // namespace

std::string json_quote(std::string_view text) {
    std::string out;
    StringOut to{out};
    append_quoted(to, text);
    return out;
}

std::string entry_json(const PasswordEntry& entry, int indent, bool with_password) {
    // Counted first, so that the text (which may hold the password) is never moved, leaving a copy.
    CountOut count;
    append_entry(count, entry, indent, with_password);
    std::string out;
    out.reserve(count.size);
    StringOut to{out};
    append_entry(to, entry, indent, with_password);
    return out;
}

std::size_t serialized_size_hint(const std::vector<PasswordEntry>& entries) {
    // A record's indentation, member names, quotes and separators take 130 bytes besides its
    // values: a payload without escapes never needs more than this, so its buffer is allocated once.
    std::size_t size = 4;
    for (const auto& e : entries)
        size += 130 + e.title.size() + e.username.size() + e.password.size() + e.url.size() + e.note.size() +
                e.category.size() + e.id.size();
    return size + size / 16;  // a little room for escapes
}

void append_entries_json(std::string& out, const std::vector<PasswordEntry>& entries, bool with_password) {
    append_entries_json_in_parts(out, entries, with_password,
                                 entries.size() >= kWriteInPartsFrom ? parallel_parts() : 1);
}

void append_entries_json_in_parts(std::string& out, const std::vector<PasswordEntry>& entries,
                                  bool with_password, std::size_t parts) {
    if (entries.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    parts = std::clamp<std::size_t>(parts, 1, entries.size());
    if (parts == 1) {
        StringOut to{out};
        append_records(to, entries, 0, entries.size(), with_password);
    } else {
        // Each part's exact length is counted first, so that every part is then written straight
        // to its place.
        const auto first_of = [&](std::size_t p) { return entries.size() * p / parts; };
        std::vector<std::size_t> offsets(parts + 1, 0);
        run_in_parallel(parts, [&](std::size_t p) {
            CountOut count;
            append_records(count, entries, first_of(p), first_of(p + 1), with_password);
            offsets[p + 1] = count.size;
        });
        for (std::size_t p = 0; p < parts; ++p) offsets[p + 1] += offsets[p];
        const std::size_t start = out.size();
        out.resize(start + offsets[parts]);
        run_in_parallel(parts, [&](std::size_t p) {
            BufferOut to{out.data() + start + offsets[p]};
            append_records(to, entries, first_of(p), first_of(p + 1), with_password);
            if (to.at != out.data() + start + offsets[p + 1])
                throw std::logic_error("A part of the records was counted and written at different lengths.");
        });
    }
    out += "]";
}

bool valid_utf8(std::string_view text) {
    return valid_utf8_in_parts(text, text.size() >= (8u << 20) ? parallel_parts() : 1);
}

bool valid_utf8_in_parts(std::string_view text, std::size_t parts) {
    // Cut only before a byte that begins a character (anything but 10xxxxxx): the text is valid
    // exactly when every part is.
    parts = std::max<std::size_t>(parts, 1);
    std::vector<std::size_t> starts{0};
    for (std::size_t p = 1; p < parts; ++p) {
        std::size_t at = std::max(text.size() / parts * p, starts.back());
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 &&
               at - text.size() / parts * p < 4)
            ++at;
        starts.push_back(at);
    }
    starts.push_back(text.size());
    std::vector<char> valid(starts.size() - 1, 0);
    run_in_parallel(valid.size(), [&](std::size_t p) {
        const WipeStackAfter wipe_stack;
        valid[p] = simdjson::validate_utf8(text.data() + starts[p], starts[p + 1] - starts[p]);
    });
    return std::all_of(valid.begin(), valid.end(), [](char v) { return v != 0; });
}

std::string entries_json(const std::vector<PasswordEntry>& entries, bool with_password) {
    std::string out;
    out.reserve(serialized_size_hint(entries));
    append_entries_json(out, entries, with_password);
    return out;
}

std::string serialize_entries(const std::vector<PasswordEntry>& entries) {
    return entries_json(entries, true);
}

namespace {
std::vector<PasswordEntry> parse_writable(char* data, std::size_t size, bool& ids_repaired);
}  // namespace

std::vector<PasswordEntry> parse_entries(std::string_view payload, bool& ids_repaired) {
    const WipeStackAfter wipe_stack;
    simdjson::padded_string text(payload);
    // The padded copy holds the decrypted records; it is wiped however the reading ends.
    struct Wipe {
        simdjson::padded_string& s;
        ~Wipe() {
            if (s.size()) OPENSSL_cleanse(s.data(), s.size());
        }
    } wipe{text};
    return parse_writable(text.data(), text.size(), ids_repaired);
}

std::vector<PasswordEntry> parse_decrypted_entries(char* payload, std::size_t size,
                                                   std::size_t readable_past_end, bool& ids_repaired) {
    const WipeStackAfter wipe_stack;
    if (readable_past_end < simdjson::SIMDJSON_PADDING)
        return parse_entries(std::string_view(payload, size), ids_repaired);
    return parse_writable(payload, size, ids_repaired);
}

namespace {

// One string value. Text without escapes or control characters, as this program writes nearly
// every field, is copied straight from the payload into a string of its exact size; anything else
// is unescaped by the parser into its own buffer, copied, and wiped there.
bool read_text(simdjson::ondemand::value& value, WipingString& out) {
    std::string_view token = value.raw_json_token();  // up to the next comma or brace
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        const std::string_view inner = token.substr(1, token.size() - 2);
        if (!any_needs_escape(inner)) {
            simdjson::ondemand::raw_json_string raw;
            if (value.get_raw_json_string().get(raw) != simdjson::SUCCESS) return false;
            out.assign(inner);
            return true;
        }
    }
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return false;
    out.assign(text);
    wipe_bytes(const_cast<char*>(text.data()), text.size());
    return true;
}

// The member a name written without escapes stands for, or -1. `raw` is the text after the opening
// quote; the payload's look-ahead room makes reading a few bytes past a short name safe.
int member_slot(const char* raw) {
    int slot = -1;
    switch (raw[0]) {
        case 't':
            slot = 0;
            break;
        case 'u':
            slot = raw[1] == 's' ? 1 : 3;
            break;
        case 'p':
            slot = 2;
            break;
        case 'n':
            slot = 4;
            break;
        case 'c':
            slot = 5;
            break;
        case 'i':
            slot = 6;
            break;
        default:
            return -1;
    }
    const std::string_view name = kFieldNames[slot];
    return std::memcmp(raw, name.data(), name.size()) == 0 && raw[name.size()] == '"' ? slot : -1;
}

// Reads a payload that is a well-formed list of records whose members are all known and all text,
// in one pass over the payload where it lies, without a tree or a copy of its strings. Anything
// else (a missing member, an id that is not text, a key written with escapes, bad JSON) returns
// nullopt, and the full reader below decides what it is and words the error.
std::optional<std::vector<PasswordEntry>> read_plain_records(std::string_view payload, bool& ids_repaired) {
    if (payload.size() >= 3 && payload.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    simdjson::ondemand::array records;
    if (parser.iterate(payload.data(), payload.size(), payload.size() + simdjson::SIMDJSON_PADDING)
            .get(doc) ||
        doc.get_array().get(records))
        return std::nullopt;
    std::size_t count = 0;
    if (records.count_elements().get(count)) return std::nullopt;
    std::vector<PasswordEntry> entries;
    entries.reserve(count);
    // Records and values read so far wipe themselves when the reading gives up.
    WipingString values[7];
    for (auto item : records) {
        simdjson::ondemand::object object;
        if (item.get_object().get(object)) return std::nullopt;
        bool present[7] = {};
        for (auto member : object) {
            simdjson::ondemand::field field;
            if (std::move(member).get(field)) return std::nullopt;
            const simdjson::ondemand::raw_json_string key = field.key();
            const int slot = member_slot(key.raw());
            if (slot < 0) return std::nullopt;
            // A repeated member counts by its last value.
            if (!read_text(field.value(), values[slot])) return std::nullopt;
            present[slot] = true;
        }
        if (!present[0] || !present[1] || !present[2]) return std::nullopt;
        if (!present[6] || values[6].empty()) ids_repaired = true;  // an empty id is drawn afresh too
        entries.emplace_back(std::move(values[0]), std::move(values[1]), std::move(values[2]),
                             std::move(values[3]), std::move(values[4]),
                             present[5] ? std::move(values[5]) : WipingString(DEFAULT_CATEGORY),
                             present[6] ? std::move(values[6]) : WipingString());
    }
    // Nothing may follow the list.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return entries;
}

// What stands between two records of the list this program writes. Its line breaks stand outside
// any string (a JSON string holds a line break only as "\n"), so in valid JSON its "}," ends one
// value of a list and its "{" begins the next.
constexpr std::string_view kBetweenRecords = "\n  },\n  {\n";

// read_plain_records over `parts` stretches of the payload at the same time. Each stretch begins
// where one record ends and the next begins, and is made a list of its own for the time of the
// reading: the comma before its first record becomes "]" (closing the stretch before it), the space
// before that record "[". The bytes are put back before returning. A cut that does not fall between
// two records of the top list (inside a record, or in a list inside one) leaves some stretch not a
// list of records with text members; then the payload is read whole, so every answer, error or not,
// is the one-pass reader's over the whole payload.
std::optional<std::vector<PasswordEntry>> read_plain_records_in_parts(char* data, std::size_t size,
                                                                      std::size_t parts, bool& ids_repaired) {
    const std::string_view whole(data, size);
    std::vector<std::size_t> cuts;
    for (std::size_t p = 1; p < parts; ++p) {
        std::size_t from = size / parts * p;
        if (!cuts.empty()) from = std::max(from, cuts.back() + kBetweenRecords.size());
        const std::size_t cut = whole.find(kBetweenRecords, from);
        if (cut == std::string_view::npos) break;
        cuts.push_back(cut);
    }
    if (cuts.empty()) return read_plain_records(whole, ids_repaired);
    constexpr std::size_t comma = 4, space = 7;  // within kBetweenRecords
    const auto mark_stretches = [data, &cuts](bool as_lists) {
        for (std::size_t cut : cuts) {
            data[cut + comma] = as_lists ? ']' : ',';
            data[cut + space] = as_lists ? '[' : ' ';
        }
    };
    const std::size_t stretches = cuts.size() + 1;
    std::vector<std::optional<std::vector<PasswordEntry>>> read(stretches);
    std::vector<char> repaired(stretches, 0);
    mark_stretches(true);
    try {
        run_in_parallel(stretches, [&](std::size_t p) {
            const WipeStackAfter wipe_stack;
            const std::size_t begin = p == 0 ? 0 : cuts[p - 1] + space;
            const std::size_t end = p + 1 < stretches ? cuts[p] + comma + 1 : size;
            bool stretch_repaired = false;
            read[p] = read_plain_records(whole.substr(begin, end - begin), stretch_repaired);
            repaired[p] = stretch_repaired;
        });
    } catch (...) {
        mark_stretches(false);
        throw;
    }
    mark_stretches(false);
    if (!std::all_of(read.begin(), read.end(), [](const auto& r) { return r.has_value(); })) {
        read.clear();  // what was read wipes itself
        return read_plain_records(whole, ids_repaired);
    }
    std::size_t total = 0;
    for (const auto& stretch : read) total += stretch->size();
    std::vector<PasswordEntry> entries;
    // Room for an import of a few percent more: untouched, it costs no memory, while growing the
    // list of a million records would hold it twice for a moment.
    entries.reserve(total + total / 32);
    for (auto& stretch : read) std::move(stretch->begin(), stretch->end(), std::back_inserter(entries));
    // The moved-from records are emptied and wiped; freeing them is cheap, but a million of them
    // are still given back in parts at the same time.
    run_in_parallel(stretches, [&](std::size_t p) { read[p].reset(); });
    ids_repaired = std::any_of(repaired.begin(), repaired.end(), [](char r) { return r != 0; });
    return entries;
}

// From this size (about 25,000 records) the payload is read in one pass rather than through a tree,
// and in parts at the same time when its buffer may be written.
constexpr std::size_t kOnePassFrom = 8u << 20;

std::vector<PasswordEntry> parse_writable(char* data, std::size_t size, bool& ids_repaired) {
    ids_repaired = false;
    if (size >= kOnePassFrom)
        if (auto plain = read_plain_records_in_parts(data, size, parallel_parts(), ids_repaired))
            return std::move(*plain);
    return parse_entries_by_tree(std::string_view(data, size), ids_repaired);
}

}  // namespace

std::optional<std::vector<PasswordEntry>> parse_plain_entries_in_parts(char* data, std::size_t size,
                                                                       std::size_t parts,
                                                                       bool& ids_repaired) {
    ids_repaired = false;
    return read_plain_records_in_parts(data, size, parts, ids_repaired);
}

std::vector<PasswordEntry> parse_entries_in_place(std::string_view payload, bool& ids_repaired) {
    ids_repaired = false;
    // The tree reader takes fewer instructions per record while its copies fit in the caches; the
    // one-pass reader pays where its memory matters: from about 25,000 records up, where the
    // tree's copies would add twice the payload to the peak.
    if (payload.size() >= kOnePassFrom)
        if (auto plain = read_plain_records(payload, ids_repaired)) return std::move(*plain);
    return parse_entries_by_tree(payload, ids_repaired);
}

std::optional<std::vector<PasswordEntry>> parse_plain_entries(std::string_view payload, bool& ids_repaired) {
    ids_repaired = false;
    return read_plain_records(payload, ids_repaired);
}

namespace {

// The tree parser unescapes every string of the payload into its document's string buffer, which it
// frees unwiped. Wiped however the reading ends: up to the end of the last value read when it
// finished, else the whole buffer (the size the document allocates it with).
struct WipeTreeStrings {
    simdjson::dom::parser& parser;
    const char* used_end = nullptr;
    ~WipeTreeStrings() {
        auto* const begin = parser.doc.string_buf.get();
        if (!begin) return;
        const std::size_t allocated =
            SIMDJSON_ROUNDUP_N(5 * parser.doc.capacity() / 3 + simdjson::SIMDJSON_PADDING, 64);
        wipe_bytes(begin, used_end
                              ? static_cast<std::size_t>(used_end - reinterpret_cast<const char*>(begin)) + 1
                              : allocated);
    }
};

}  // namespace

std::vector<PasswordEntry> parse_entries_by_tree(std::string_view payload, bool& ids_repaired) {
    ids_repaired = false;
    simdjson::dom::parser parser;
    WipeTreeStrings wipe{parser};
    const char* last_end = nullptr;
    simdjson::dom::element doc;
    simdjson::dom::array records;
    const bool bad = (payload.size() >= 3 && payload.substr(0, 3) == "\xEF\xBB\xBF") ||
                     parser.parse(payload.data(), payload.size(), false).get(doc) != simdjson::SUCCESS;
    if (bad) {
        throw VaultValueError(ErrorKind::payload_not_json);
    }
    if (doc.get_array().get(records) != simdjson::SUCCESS) {
        throw VaultValueError(ErrorKind::payload_not_list);
    }
    std::vector<PasswordEntry> entries;
    entries.reserve(records.size());
    std::size_t index = 0;
    for (simdjson::dom::element item : records) {
        simdjson::dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS) damaged(index, ErrorKind::record_not_object);
        WipingString values[7];
        bool present[7] = {};
        for (auto field : object) {
            int slot = -1;
            for (int i = 0; i < 7 && slot < 0; ++i)
                if (field.key == kFieldNames[i]) slot = i;
            if (slot < 0) damaged(index, ErrorKind::record_unknown_field, field.key);
            if (slot == 6 && is_false_like(field.value)) {
                present[6] = false;  // replaced by a fresh id below
                continue;
            }
            std::string_view value;
            if (field.value.get_string().get(value) != simdjson::SUCCESS)
                damaged(index, ErrorKind::record_field_not_text, field.key);
            values[slot].assign(value);
            last_end = std::max(last_end, value.data() + value.size());
            present[slot] = true;
        }
        for (int i = 0; i < 3; ++i)
            if (!present[i]) damaged(index, ErrorKind::record_field_missing, kFieldNames[i]);
        if (!present[6]) ids_repaired = true;  // an empty id makes the constructor draw a fresh one
        PasswordEntry entry(std::move(values[0]), std::move(values[1]), std::move(values[2]),
                            std::move(values[3]), std::move(values[4]),
                            present[5] ? std::move(values[5]) : WipingString(DEFAULT_CATEGORY),
                            present[6] ? std::move(values[6]) : WipingString());
        entries.push_back(std::move(entry));
        ++index;
    }
    wipe.used_end = last_end;
    return entries;
}

std::string build_envelope(std::string_view salt, std::string_view token) {
    static constexpr std::string_view head = "{\"version\":2,\"salt\":\"", middle = "\",\"payload\":\"",
                                      tail = "\"}";
    std::string out;
    out.reserve(head.size() + (salt.size() + 2) / 3 * 4 + middle.size() + (token.size() + 2) / 3 * 4 +
                tail.size());
    out += head;
    base64_encode_append(out, salt);
    out += middle;
    base64_encode_append(out, token);
    out += tail;
    return out;
}

namespace {

// The exact form this program writes: {"version":2,"salt":"...","payload":"..."} with nothing but
// base64 characters inside the two strings. Such a file is a JSON object with exactly these three
// members, so reading it without a parser gives what the parser would; any other file returns
// nullopt, untouched, and takes the general way. The payload is decoded where it lies: the file's
// buffer becomes the token, with no second buffer of its size.
std::optional<VaultFileContent> read_written_form(std::string& bytes) {
    static constexpr std::string_view head = "{\"version\":2,\"salt\":\"", middle = "\",\"payload\":\"",
                                      tail = "\"}";
    const std::string_view text = bytes;
    if (text.substr(0, head.size()) != head || text.size() < head.size() + middle.size() + tail.size())
        return std::nullopt;
    const std::size_t salt_end = text.find('"', head.size());
    if (salt_end == std::string_view::npos || text.substr(salt_end, middle.size()) != middle)
        return std::nullopt;
    const std::size_t payload_start = salt_end + middle.size();
    if (text.substr(text.size() - tail.size()) != tail || text.size() - tail.size() < payload_start)
        return std::nullopt;
    const std::string_view salt_text = text.substr(head.size(), salt_end - head.size());
    const std::string_view payload_text =
        text.substr(payload_start, text.size() - tail.size() - payload_start);
    // Both strings must be plain base64; a quote, backslash or anything else sends the file the
    // general way (memchr-fast find above, one checking pass and one decoding pass here).
    // A salt whose padding does not fit makes the file a legacy one; the parser says so too.
    std::optional<std::string> salt;
    if (!base64_decode_plain(salt_text, salt) || !salt) return std::nullopt;
    std::size_t token_size = 0;
    const PlainBase64 payload = base64_decode_plain_to(payload_text, bytes.data(), token_size);
    if (payload == PlainBase64::not_plain) return std::nullopt;
    if (payload == PlainBase64::bad_padding) return VaultFileContent{std::move(bytes), std::nullopt};
    bytes.resize(token_size);
    return VaultFileContent{std::move(bytes), std::move(salt)};
}

}  // namespace

namespace {

// The salt and token of an envelope read by the JSON parser, or nullopt for a legacy file. Only a
// text whose first token opens an object can be an envelope; any other (a legacy token, a file of
// zeros) is legacy without the parser, which would take several times the file's size to say so.
// A buffer with room for the parser's look-ahead is parsed where it lies.
std::optional<VaultFileContent> parse_envelope(std::string_view bytes, std::size_t capacity) {
    const std::size_t first = bytes.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || bytes[first] != '{') return std::nullopt;
    if (!simdjson::validate_utf8(bytes.data(), bytes.size())) return std::nullopt;
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    simdjson::dom::object object;
    std::optional<simdjson::padded_string> padded;
    if (capacity < bytes.size() + simdjson::SIMDJSON_PADDING) padded.emplace(bytes);
    const auto parsed = padded ? parser.parse(*padded) : parser.parse(bytes.data(), bytes.size(), false);
    if (parsed.get(doc) != simdjson::SUCCESS || doc.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    // A repeated member counts by its last occurrence.
    std::optional<simdjson::dom::element> version, salt, payload;
    for (auto field : object) {
        if (field.key == "version")
            version = field.value;
        else if (field.key == "salt")
            salt = field.value;
        else if (field.key == "payload")
            payload = field.value;
    }
    std::optional<std::string> salt_bytes, token;
    if (version && is_two(*version) && salt && (salt_bytes = base64_member(*salt)) && payload &&
        (token = base64_member(*payload)))
        return VaultFileContent{std::move(*token), std::move(salt_bytes)};
    return std::nullopt;
}

}  // namespace

VaultFileContent classify_vault_file(std::string bytes) {
    if (auto written = read_written_form(bytes)) return std::move(*written);
    if (auto parsed = parse_envelope(bytes, bytes.capacity())) return std::move(*parsed);
    return VaultFileContent{std::move(bytes), std::nullopt};  // legacy: the file itself, not a copy
}

VaultFileContent classify_vault_file_by_parser(std::string_view bytes) {
    if (auto parsed = parse_envelope(bytes, 0)) return std::move(*parsed);
    return VaultFileContent{std::string(bytes), std::nullopt};
}

}  // namespace kalvor
