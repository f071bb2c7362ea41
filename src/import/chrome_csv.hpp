// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning a Chrome password export into records, and writing the vault in the same layout.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/csv.hpp"
#include "vault/entry.hpp"

namespace kalvor {

// The note of every imported record; the file's own note, if any, follows after an empty line.
inline constexpr const char* IMPORT_NOTE = "Importováno z Chrome.";

// Accepted header names (trimmed, lower-cased) for each field, in order of preference: Chrome's
// first, then those of the other managers' exports that Chrome's do not already cover (Bitwarden's
// login_*; Firefox, KeePassXC, 1Password and Safari use title, url, username, password and notes).
// The later names only fill a field that Chrome's names leave empty, so a Chrome file reads the same.
inline constexpr std::array<std::string_view, 3> TITLE_COLUMNS = {"name", "title", "název"};
inline constexpr std::array<std::string_view, 4> URL_COLUMNS = {"url", "origin_url", "origin url",
                                                                "login_uri"};
inline constexpr std::array<std::string_view, 5> USERNAME_COLUMNS = {"username", "username_value", "user",
                                                                     "login", "login_username"};
inline constexpr std::array<std::string_view, 4> PASSWORD_COLUMNS = {"password", "password_value", "heslo",
                                                                     "login_password"};
inline constexpr std::array<std::string_view, 3> NOTE_COLUMNS = {"note", "notes", "poznámka"};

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
// password, and the rows that repeat a vault record or an earlier row.
struct ChromeImport {
    std::vector<PasswordEntry> entries;
    std::size_t skipped = 0;
    std::size_t duplicates = 0;
};

// Reads the file and builds the records against the vault's current ones; changes nothing. Throws
// CsvError (the file, its encoding or its CSV form).
ChromeImport read_chrome_csv(const std::filesystem::path& file_path,
                             const std::vector<PasswordEntry>& existing);

// The same over rows already read.
ChromeImport chrome_import_from_table(const CsvTable& table, const std::vector<PasswordEntry>& existing);

// The records as a CSV text in Chrome's own layout (name,url,username,password,note; CR LF line ends;
// fields quoted where they need it), so that reading it back against the same records finds them all
// as duplicates. A note that came from an import is written without the import's own first line.
std::string write_chrome_csv(const std::vector<PasswordEntry>& entries);

// That text written to `path` for the user alone (mode 0600), atomically, replacing a file that is
// there. Throws std::system_error when the file cannot be written.
void export_chrome_csv(const std::filesystem::path& path, const std::vector<PasswordEntry>& entries);

}  // namespace kalvor
