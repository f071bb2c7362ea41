// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning a Chrome password export into records, and writing the vault in the same layout.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/csv.hpp"
#include "core/vault/entry.hpp"

namespace kalvor {

// The note of every imported record; the file's own note, if any, follows after an empty line.
inline constexpr const char* IMPORT_NOTE = "Importováno z Chrome.";

// Accepted header names (trimmed, lower-cased) for each field, in order of preference: Chrome's
// first, then those of the other managers' exports that Chrome's do not already cover (Bitwarden's
// login_*; Firefox, KeePassXC, 1Password and Safari use title, url, username, password and notes).
// The later names only fill a field that Chrome's names leave empty, so a Chrome file reads the same.
inline constexpr std::array<std::string_view, 3> TITLE_COLUMNS = {"name", "title", "název"};
inline constexpr std::array<std::string_view, 5> URL_COLUMNS = {"url", "origin_url", "origin url",
                                                                "login_uri", "website"};
inline constexpr std::array<std::string_view, 5> USERNAME_COLUMNS = {"username", "username_value", "user",
                                                                     "login", "login_username"};
inline constexpr std::array<std::string_view, 4> PASSWORD_COLUMNS = {"password", "password_value", "heslo",
                                                                     "login_password"};
inline constexpr std::array<std::string_view, 3> NOTE_COLUMNS = {"note", "notes", "poznámka"};
// Kalvor's own export adds the category after Chrome's five columns.
inline constexpr std::array<std::string_view, 1> CATEGORY_COLUMNS = {"category"};
// A one-time code: an otpauth:// URI, a bare base32 secret or a steam:// value (Bitwarden, 1Password
// and Safari, KeePassXC).
inline constexpr std::array<std::string_view, 3> TOTP_COLUMNS = {"login_totp", "otpauth", "totp"};
// The folder (Bitwarden) or group path (KeePassXC, whose first part is the database's root group).
inline constexpr std::array<std::string_view, 2> FOLDER_COLUMNS = {"folder", "group"};
// Bitwarden's item type: only logins are logins.
inline constexpr std::array<std::string_view, 1> TYPE_COLUMNS = {"type"};

// Kalvor's export header, the one layout read back field for field.
inline constexpr std::array<std::string_view, 6> KALVOR_CSV_COLUMNS = {"name",     "url",  "username",
                                                                       "password", "note", "category"};

// The first note line of an imported record whose folder is no category.
inline constexpr const char* IMPORT_FOLDER_PREFIX = "Složka: ";

// A data row by normalised column name (trimmed, lower-cased) with trimmed values; a column the row
// is too short for has the empty text. When several columns normalise to one name, the later wins.
using NormalizedRow = std::map<std::string, std::string, std::less<>>;

NormalizedRow normalized_row(const std::vector<std::string>& column_names,
                             const std::vector<std::string>& fields);

// The value of the first of `names` that is present in the row and not empty, else the empty text.
std::string csv_value(const NormalizedRow& row, std::span<const std::string_view> names);
std::string csv_value(const NormalizedRow& row, std::initializer_list<std::string_view> names);

// Two records are duplicates when title, URL and user name match after trimming and lower-casing
// and the passwords are equal exactly.
struct DuplicateKey {
    std::string title;
    std::string url;
    std::string username;
    std::string password;
    bool operator==(const DuplicateKey&) const = default;
};

struct DuplicateKeyHash {
    std::size_t operator()(const DuplicateKey& key) const noexcept;
};

DuplicateKey entry_duplicate_key(const PasswordEntry& entry);

// What a file would add to the vault: the new records in file order, the rows without URL or
// password, and the rows that repeat a vault record or an earlier row. Items that are no logins
// (Bitwarden's secure notes and cards) are counted by kind; `with_totp` records got a one-time code
// URI into their note, `steam` records a Steam Guard value, which gives no code here.
struct ChromeImport {
    std::vector<PasswordEntry> entries;
    std::size_t skipped = 0;
    std::size_t duplicates = 0;
    std::size_t skipped_notes = 0;
    std::size_t skipped_cards = 0;
    std::size_t with_totp = 0;
    std::size_t steam = 0;
};

// The layout of a file, from its header. Chrome's (and any file with only the columns Chrome's
// readers know) keeps the rule that a login has a URL; Kalvor's own export is read back field for
// field; the other managers' exports keep every login with a password and a title or user name.
enum class ImportLayout { Chrome, Kalvor, OtherManager };
ImportLayout import_layout(const std::vector<std::string>& column_names);

// The category a folder or group name stands for: a category's name in any of the five languages
// (either letter case), else none.
std::optional<std::string> category_of_folder(std::string_view folder);

// The otpauth://totp/ line for a one-time code column's value: the value itself when it is such a
// URI, else, for a bare base32 secret (groups allowed), a URI with the record's title as issuer and
// its user name as account; nullopt for anything else.
std::optional<std::string> totp_uri_for(std::string_view value, std::string_view title,
                                        std::string_view username);

// The import's question in the language: the counts of the confirmation, the one-time codes on
// its first line, and a line for each kind of item that was no login.
std::string import_confirm_text(std::string_view language_id, const ChromeImport& found);

// Reads the file and builds the records against the vault's current ones; changes nothing. Throws
// CsvError (the file, its encoding or its CSV form).
ChromeImport read_chrome_csv(const std::filesystem::path& file_path,
                             const std::vector<PasswordEntry>& existing);

// The same over rows already read.
ChromeImport chrome_import_from_table(const CsvTable& table, const std::vector<PasswordEntry>& existing);

// The records as a CSV text in Chrome's layout with the category after its five columns
// (name,url,username,password,note,category; CR LF line ends; fields quoted where they need it, and
// where they begin or end with white space), every value exactly as stored, so that reading it back
// gives the same records and, against the same records, only duplicates.
std::string write_chrome_csv(const std::vector<PasswordEntry>& entries);

// That text written to `path` for the user alone (mode 0600), atomically, replacing a file that is
// there. Throws std::system_error when the file cannot be written.
void export_chrome_csv(const std::filesystem::path& path, const std::vector<PasswordEntry>& entries);

}  // namespace kalvor
