// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/import/chrome_csv.hpp"

#include <openssl/crypto.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/app/translations.hpp"
#include "core/tools/totp.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/text.hpp"

namespace kalvor {

namespace {

// Full Unicode lower-casing, the same in every locale; the result is appended to `out`.
void append_lower(std::string& out, std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII lower-cases to ASCII in every locale-independent mapping; most keys and names are ASCII.
        for (const char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        return;
    }
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status))
        throw CsvError(ErrorPart(ErrorKind::lowercase_failed).with_detail(u_errorName(status)));
}

std::string lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_lower(out, text);
    return out;
}

// A part of the duplicate key, trimmed and lower-cased, preceded by its length so that the joined
// parts cannot run into each other.
void append_key_part(std::string& key, std::string_view part) {
    const std::size_t length_at = key.size();
    key.append(sizeof(std::size_t), '\0');
    append_lower(key, trim_whitespace(part));
    const std::size_t length = key.size() - length_at - sizeof(std::size_t);
    std::memcpy(key.data() + length_at, &length, sizeof length);
}

// The duplicate key (see DuplicateKey) as one text: two records have the same text exactly when their
// keys are equal. The set of known keys holds these, one allocation each instead of four.
std::string joined_duplicate_key(std::string_view title, std::string_view url, std::string_view username,
                                 std::string_view password) {
    std::string key;
    key.reserve(3 * sizeof(std::size_t) + title.size() + url.size() + username.size() + password.size());
    append_key_part(key, title);
    append_key_part(key, url);
    append_key_part(key, username);
    key += password;
    return key;
}

void append_field(std::string& out, std::string_view value) {
    // Quoted also where white space stands at an end, which some readers would otherwise drop.
    const bool outer_space = trim_whitespace(value).size() != value.size();
    if (!outer_space && value.find_first_of(",\"\r\n") == std::string_view::npos) {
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

}  // namespace

NormalizedRow normalized_row(const std::vector<std::string>& column_names,
                             const std::vector<std::string>& fields) {
    NormalizedRow row;
    for (std::size_t i = 0; i < column_names.size(); ++i)
        row.insert_or_assign(lower(trim_whitespace(column_names[i])),
                             i < fields.size() ? std::string(trim_whitespace(fields[i])) : std::string());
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
    return csv_value(row, std::span<const std::string_view>(names.begin(), names.size()));
}

std::size_t DuplicateKeyHash::operator()(const DuplicateKey& key) const noexcept {
    const std::hash<std::string> hash;
    std::size_t seed = hash(key.title);
    for (const std::string* part : {&key.url, &key.username, &key.password})
        seed ^= hash(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

DuplicateKey entry_duplicate_key(const PasswordEntry& entry) {
    return {lower(trim_whitespace(entry.title)), lower(trim_whitespace(entry.url)),
            lower(trim_whitespace(entry.username)), entry.password};
}

namespace {

// The columns in which a field's value is looked for: one per accepted name that the header has,
// in order of preference. When several columns normalise to one name the later one is that name's
// column, as in normalized_row.
std::vector<std::size_t> value_columns(const std::vector<std::string>& normalized_names,
                                       std::span<const std::string_view> names) {
    std::vector<std::size_t> columns;
    for (const std::string_view name : names)
        for (std::size_t i = normalized_names.size(); i-- > 0;)
            if (normalized_names[i] == name) {
                columns.push_back(i);
                break;
            }
    return columns;
}

// csv_value over the row without building its normalised map: a column the row is too short for
// counts as empty.
std::string_view row_value(const std::vector<std::string>& fields, const std::vector<std::size_t>& columns) {
    for (const std::size_t column : columns) {
        if (column >= fields.size()) continue;
        const std::string_view value = trim_whitespace(fields[column]);
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace

ImportLayout import_layout(const std::vector<std::string>& column_names) {
    std::vector<std::string> names;
    for (const std::string& name : column_names) names.push_back(lower(trim_whitespace(name)));
    if (std::equal(names.begin(), names.end(), KALVOR_CSV_COLUMNS.begin(), KALVOR_CSV_COLUMNS.end()))
        return ImportLayout::Kalvor;
    // Columns that only other managers' exports have.
    static constexpr std::string_view OTHER_MANAGERS[] = {
        "login_uri", "login_username", "login_password", "login_totp",      "type",
        "folder",    "group",          "totp",           "otpauth",         "website",
        "notes",     "guid",           "httprealm",      "formactionorigin"};
    for (const std::string& name : names)
        if (std::find(std::begin(OTHER_MANAGERS), std::end(OTHER_MANAGERS), name) != std::end(OTHER_MANAGERS))
            return ImportLayout::OtherManager;
    return ImportLayout::Chrome;
}

std::optional<std::string> category_of_folder(std::string_view folder) {
    // Every lower-cased name of each category, built once.
    static const std::vector<std::pair<std::string, const char*>> names = [] {
        std::vector<std::pair<std::string, const char*>> built;
        for (const char* category : {CATEGORY_FAVORITE, CATEGORY_WORK, CATEGORY_PERSONAL}) {
            built.emplace_back(lower(category), category);
            for (const Language& language : LANGUAGES)
                built.emplace_back(lower(category_label(language.id, category)), category);
        }
        return built;
    }();
    const std::string name = lower(trim_whitespace(folder));
    if (name.empty()) return std::nullopt;
    for (const auto& [known, category] : names)
        if (name == known) return std::string(category);
    return std::nullopt;
}

namespace {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::optional<std::string> totp_uri_for(std::string_view value, std::string_view title,
                                        std::string_view username) {
    value = trim_whitespace(value);
    if (starts_with_ascii_nocase(value, "otpauth://totp/")) return std::string(value);
    // A bare secret, in groups or not, named after the record.
    std::string digits;
    for (const char c : value)
        if (c != ' ' && c != '-') digits += c;
    auto secret = decode_base32(digits);
    secure_wipe(digits);
    if (!secret || secret->empty()) return std::nullopt;
    TotpParameters parameters;
    parameters.secret = std::move(*secret);
    parameters.issuer = title;
    parameters.account = username;
    std::string uri = otpauth_uri(parameters);
    OPENSSL_cleanse(parameters.secret.data(), parameters.secret.size());
    return uri;
}

std::string import_confirm_text(std::string_view language_id, const ChromeImport& found) {
    std::string text = fill_placeholders(translate(language_id, "import_confirm_message"),
                                         {{"count", static_cast<long long>(found.entries.size())},
                                          {"skipped", static_cast<long long>(found.skipped)},
                                          {"duplicates", static_cast<long long>(found.duplicates)}});
    if (found.with_totp > 0) {
        // "Import 5 records from Chrome (with a one-time code: 2)?"
        const std::size_t line_end = std::min(text.find('\n'), text.size());
        std::size_t at = text.rfind('?', line_end);
        if (at == std::string::npos) at = line_end;
        std::string codes = " (";
        codes.append(fill_placeholders(translate(language_id, "import_totp_count"),
                                       {{"count", static_cast<long long>(found.with_totp)}}));
        codes.push_back(')');
        text.insert(at, codes);
    }
    for (const auto& [count, key] : {std::pair{found.skipped_notes, "import_skipped_notes"},
                                     std::pair{found.skipped_cards, "import_skipped_cards"},
                                     std::pair{found.steam, "import_steam_count"}})
        if (count > 0)
            text.append("\n").append(
                fill_placeholders(translate(language_id, key), {{"count", static_cast<long long>(count)}}));
    return text;
}

namespace {

// The first non-empty value among the columns, exactly as written: a password of spaces is a
// password, and its spaces are part of it.
std::string_view raw_row_value(const std::vector<std::string>& fields,
                               const std::vector<std::size_t>& columns) {
    for (const std::size_t column : columns)
        if (column < fields.size() && !fields[column].empty()) return fields[column];
    return {};
}

// The folder of a row as the user named it: KeePassXC's group path without its root group.
std::string_view folder_name(std::string_view value, bool is_group_path) {
    value = trim_whitespace(value);
    if (is_group_path) {
        const auto slash = value.find('/');
        value = slash == std::string_view::npos ? std::string_view() : value.substr(slash + 1);
    }
    return value;
}

}  // namespace

ChromeImport chrome_import_from_table(const CsvTable& table, const std::vector<PasswordEntry>& existing) {
    ChromeImport result;
    result.entries.reserve(table.rows.size());
    std::unordered_set<std::string> known;
    known.reserve(existing.size() + table.rows.size());
    for (const PasswordEntry& entry : existing)
        known.insert(joined_duplicate_key(entry.title, entry.url, entry.username, entry.password));

    // The header is normalised once; each row then only trims the fields it uses.
    std::vector<std::string> names;
    names.reserve(table.column_names.size());
    for (const std::string& name : table.column_names) names.push_back(lower(trim_whitespace(name)));
    const ImportLayout layout = import_layout(table.column_names);
    const auto title_columns = value_columns(names, TITLE_COLUMNS);
    const auto url_columns = value_columns(names, URL_COLUMNS);
    const auto username_columns = value_columns(names, USERNAME_COLUMNS);
    const auto password_columns = value_columns(names, PASSWORD_COLUMNS);
    const auto note_columns = value_columns(names, NOTE_COLUMNS);
    const auto category_columns = value_columns(names, CATEGORY_COLUMNS);
    const auto totp_columns = value_columns(names, TOTP_COLUMNS);
    const auto folder_columns = value_columns(names, FOLDER_COLUMNS);
    const auto type_columns = value_columns(names, TYPE_COLUMNS);
    const bool group_path = std::find(names.begin(), names.end(), "group") != names.end() &&
                            std::find(names.begin(), names.end(), "folder") == names.end();

    for (const std::vector<std::string>& fields : table.rows) {
        const std::string type = lower(row_value(fields, type_columns));
        if (type == "note" || type == "securenote") {
            ++result.skipped_notes;
            continue;
        }
        if (type == "card") {
            ++result.skipped_cards;
            continue;
        }
        const std::string_view url = row_value(fields, url_columns);
        const std::string_view password = raw_row_value(fields, password_columns);
        std::string_view title = row_value(fields, title_columns);
        const std::string_view username = row_value(fields, username_columns);
        // Chrome saves no login without its site; other managers do, and a password with a name
        // or a user name is a login there.
        const bool complete =
            layout == ImportLayout::Chrome
                ? !url.empty() && !password.empty()
                : !password.empty() && (!title.empty() || !username.empty() || !url.empty());
        if (!complete) {
            ++result.skipped;
            continue;
        }
        if (title.empty()) title = url.empty() ? username : url;
        // The key of the record below. Adding each accepted key makes a repeated row of the same file a
        // duplicate too.
        if (!known.insert(joined_duplicate_key(title, url, username, password)).second) {
            ++result.duplicates;
            continue;
        }
        const std::string_view file_note = row_value(fields, note_columns);
        std::string category = CATEGORY_PERSONAL;
        std::string note;
        if (layout == ImportLayout::Kalvor) {
            note = file_note;
            if (auto known_category = category_of_folder(row_value(fields, category_columns)))
                category = std::move(*known_category);
        } else {
            const std::string_view folder = folder_name(row_value(fields, folder_columns), group_path);
            if (auto folder_category = category_of_folder(folder))
                category = std::move(*folder_category);
            else if (!folder.empty())
                note.append(IMPORT_FOLDER_PREFIX).append(folder).append("\n");
            note += IMPORT_NOTE;
            const std::string_view code = row_value(fields, totp_columns);
            if (starts_with_ascii_nocase(code, "steam://")) {
                note.append("\n").append(code);
                ++result.steam;
            } else if (!code.empty()) {
                // A value that is neither a URI nor a secret is kept as it was, so nothing is lost.
                const auto uri = totp_uri_for(code, title, username);
                note.append("\n").append(uri ? *uri : std::string(code));
                result.with_totp += uri.has_value();
            }
            if (!file_note.empty()) note.append("\n\n").append(file_note);
        }
        result.entries.emplace_back(std::string(title), std::string(username), std::string(password),
                                    std::string(url), std::move(note), std::move(category));
    }
    return result;
}

ChromeImport read_chrome_csv(const std::filesystem::path& file_path,
                             const std::vector<PasswordEntry>& existing) {
    return chrome_import_from_table(read_csv_rows(file_path), existing);
}

std::string write_chrome_csv(const std::vector<PasswordEntry>& entries) {
    // The text holds every password: its room is reserved for the worst case (every character a
    // quote, doubled, and every field quoted), so that it is never moved, leaving a copy behind.
    std::size_t room = 64;
    for (const PasswordEntry& entry : entries)
        room += 2 * (entry.title.size() + entry.url.size() + entry.username.size() + entry.password.size() +
                     entry.note.size() + entry.category.size()) +
                20;
    std::string out;
    out.reserve(room);
    for (const std::string_view name : KALVOR_CSV_COLUMNS) {
        if (!out.empty()) out += ',';
        out += name;
    }
    out += "\r\n";
    for (const PasswordEntry& entry : entries) {
        append_field(out, entry.title);
        out += ',';
        append_field(out, entry.url);
        out += ',';
        append_field(out, entry.username);
        out += ',';
        append_field(out, entry.password);
        out += ',';
        append_field(out, entry.note);
        out += ',';
        append_field(out, entry.category);
        out += "\r\n";
    }
    return out;
}

void export_chrome_csv(const std::filesystem::path& path, const std::vector<PasswordEntry>& entries) {
    write_secret_file(path, write_chrome_csv(entries));
}

}  // namespace kalvor
