/*
 * Converts between CSV text and password entries in both directions. On import each row becomes a
 * map keyed by cleaned column name, csv_value picks the fields from it by preference lists, and
 * the resulting entry is kept only if its duplicate key is new. The set of keys starts with the
 * vault's entries and grows with each accepted row, so row order decides which of two equal rows
 * survives. Export writes the columns that the import looks up first and takes the import marker
 * off the notes again.
 */
#include "import/chrome_csv.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>

namespace kalvor {

namespace {

// Drops leading and trailing code points with the Unicode White_Space property.
std::string_view trim(std::string_view text) {
    const char* s = text.data();
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // U8_NEXT yields a negative value for malformed UTF-8. Trimming stops there, so broken
        // bytes stay in the text instead of being taken for space.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    // The backward scan is bounded by begin, so a text of white space alone ends with end equal to
    // begin and gives an empty view.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Full Unicode lower-casing, the same in every locale.
std::string lower(std::string_view text) {
    std::string out;
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII lower-cases to ASCII in every locale-independent mapping; most keys and names are ASCII.
        out.resize(text.size());
        std::transform(text.begin(), text.end(), out.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return out;
    }
    // Full lower-casing can change the byte length: U+0130 takes two bytes, its lower-case form
    // three. The sink therefore appends to a growing string, and the size passed here is only a
    // first capacity.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status))
        throw CsvError(std::string("Převod na malá písmena selhal (") + u_errorName(status) + ").");
    return out;
}

// Quotes a value only when it holds a comma, a quote or a line break, and doubles each inner
// quote: a"b,c is written as "a""b,c".
void append_field(std::string& out, std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The user's own part of a note written by the import, so that the export does not carry our marker
// and a re-import builds the same note again.
std::string_view exported_note(std::string_view note) {
    const std::string_view marker = IMPORT_NOTE;
    if (note == marker) return {};
    // Only a marker followed by an empty line is cut, together with that line: the marker, two
    // line feeds and "work" give "work". A note that runs on directly after the marker is returned
    // whole. The result is a view into the caller's note.
    if (note.starts_with(marker) && note.substr(marker.size()).starts_with("\n\n"))
        return note.substr(marker.size() + 2);
    return note;
}

}  // namespace

NormalizedRow normalized_row(const std::vector<std::string>& column_names,
                             const std::vector<std::string>& fields) {
    NormalizedRow row;
    // The header decides the columns, so fields beyond it are dropped. With columns "URL" and "
    // url " both values go to the key "url", and the second replaces the first even when it is
    // empty.
    for (std::size_t i = 0; i < column_names.size(); ++i)
        row.insert_or_assign(lower(trim(column_names[i])),
                             i < fields.size() ? std::string(trim(fields[i])) : std::string());
    return row;
}

std::string csv_value(const NormalizedRow& row, std::span<const std::string_view> names) {
    for (const std::string_view name : names) {
        const auto found = row.find(name);
        if (found != row.end() && !found->second.empty()) return found->second;
    }
    return {};
}

std::string csv_value(const NormalizedRow& row, std::initializer_list<std::string_view> names) {
    // The list's backing array lives until this call ends, which is long enough because the result
    // is a copy.
    return csv_value(row, std::span<const std::string_view>(names.begin(), names.size()));
}

std::size_t DuplicateKeyHash::operator()(const DuplicateKey& key) const noexcept {
    const std::hash<std::string> hash;
    std::size_t seed = hash(key.title);
    // The shifted seed makes the order of the parts count, so the same texts in other fields
    // normally hash differently. Colliding keys are still told apart by DuplicateKey's equality.
    for (const std::string* part : {&key.url, &key.username, &key.password})
        seed ^= hash(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

DuplicateKey entry_duplicate_key(const PasswordEntry& entry) {
    // Note and category are left out, so a row that differs from a known entry only in its note
    // counts as a duplicate.
    return {lower(trim(entry.title)), lower(trim(entry.url)), lower(trim(entry.username)), entry.password};
}

ChromeImport chrome_import_from_table(const CsvTable& table, const std::vector<PasswordEntry>& existing) {
    ChromeImport result;
    std::unordered_set<DuplicateKey, DuplicateKeyHash> known;
    // Room for the largest possible number of keys, so the set does not rehash while rows are
    // added.
    known.reserve(existing.size() + table.rows.size());
    for (const PasswordEntry& entry : existing) known.insert(entry_duplicate_key(entry));

    for (const std::vector<std::string>& fields : table.rows) {
        const NormalizedRow row = normalized_row(table.column_names, fields);
        const std::string title = csv_value(row, TITLE_COLUMNS);
        const std::string url = csv_value(row, URL_COLUMNS);
        const std::string username = csv_value(row, USERNAME_COLUMNS);
        const std::string password = csv_value(row, PASSWORD_COLUMNS);
        const std::string note = csv_value(row, NOTE_COLUMNS);
        // The values are already trimmed, so a password of spaces alone is skipped too. Skipped
        // rows never reach the duplicate check.
        if (url.empty() || password.empty()) {
            ++result.skipped;
            continue;
        }
        PasswordEntry entry(
            title.empty() ? url : title, username, password, url,
            note.empty() ? std::string(IMPORT_NOTE) : std::string(IMPORT_NOTE) + "\n\n" + note,
            CATEGORY_PERSONAL);
        // Adding each accepted key makes a repeated row of the same file a duplicate too.
        if (!known.insert(entry_duplicate_key(entry)).second) {
            ++result.duplicates;
            continue;
        }
        result.entries.push_back(std::move(entry));
    }
    return result;
}

ChromeImport read_chrome_csv(const std::filesystem::path& file_path,
                             const std::vector<PasswordEntry>& existing) {
    return chrome_import_from_table(read_csv_rows(file_path), existing);
}

std::string write_chrome_csv(const std::vector<PasswordEntry>& entries) {
    // The order of these names must match the order of the appends below.
    std::string out = "name,url,username,password,note\r\n";
    for (const PasswordEntry& entry : entries) {
        append_field(out, entry.title);
        out += ',';
        append_field(out, entry.url);
        out += ',';
        append_field(out, entry.username);
        out += ',';
        append_field(out, entry.password);
        out += ',';
        append_field(out, exported_note(entry.note));
        out += "\r\n";
    }
    return out;
}

}  // namespace kalvor
