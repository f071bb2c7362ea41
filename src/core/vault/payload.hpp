// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/entry.hpp"

namespace kalvor {

// A JSON string literal: quote and backslash escaped, \b \f \n \r \t, other controls as \u00xx,
// everything else (non-ASCII, U+007F, U+2028, "/") as itself.
std::string json_quote(std::string_view text);

// The entry payload: "[]" when empty, else 2-space indented, LF line ends, members in field order.
std::string serialize_entries(const std::vector<PasswordEntry>& entries);
// The JSON object of one record, indented as inside the payload; with_password false leaves the
// password member out (for listings that must not show it).
std::string entry_json(const PasswordEntry& entry, int indent, bool with_password = true);
std::string entries_json(const std::vector<PasswordEntry>& entries, bool with_password = true);
// The same appended to `out`, and a size that is enough for it unless many characters need
// escapes: a save writes the payload straight into the buffer it is encrypted in.
void append_entries_json(std::string& out, const std::vector<PasswordEntry>& entries,
                         bool with_password = true);
std::size_t serialized_size_hint(const std::vector<PasswordEntry>& entries);
// The same as append_entries_json, written in `parts` parts at the same time whatever the number
// of records (append_entries_json takes one part per core from 20,000 records on).
void append_entries_json_in_parts(std::string& out, const std::vector<PasswordEntry>& entries,
                                  bool with_password, std::size_t parts);
// Whether the bytes are valid UTF-8 (a large text checked in parts at the same time).
bool valid_utf8(std::string_view text);
// The same check with the text cut into `parts` parts, whatever its size.
bool valid_utf8_in_parts(std::string_view text, std::size_t parts);

// Reads a decrypted payload. Records without an id, or with a false-like one, get a fresh id and
// set `ids_repaired`. Throws VaultValueError with a Czech message for anything that is not an
// array of complete record objects with text values.
std::vector<PasswordEntry> parse_entries(std::string_view payload, bool& ids_repaired);
// The same without copying when the reader's look-ahead (64 bytes) may read past the payload's
// end, as it may inside the buffer the payload was decrypted in.
// The buffer is the caller's: a large payload is read in parts at the same time, which changes a
// few of its bytes while it is read and puts them back.
std::vector<PasswordEntry> parse_decrypted_entries(char* payload, std::size_t size,
                                                   std::size_t readable_past_end, bool& ids_repaired);
// The reading itself: `payload` must be followed by 64 readable bytes. A list of records whose
// members are all known and all text, as this program writes it, is read in one pass where it
// lies (`parse_plain_entries`); anything else goes to the reader that builds the whole JSON tree
// first (`parse_entries_by_tree`), which accepts the rest and words every error. Both give the
// same records for what the first accepts.
std::vector<PasswordEntry> parse_entries_in_place(std::string_view payload, bool& ids_repaired);
std::optional<std::vector<PasswordEntry>> parse_plain_entries(std::string_view payload, bool& ids_repaired);
std::vector<PasswordEntry> parse_entries_by_tree(std::string_view payload, bool& ids_repaired);
// parse_plain_entries in up to `parts` stretches read at the same time, for a payload in the
// layout this program writes; the same answer as parse_plain_entries for every payload. The
// bytes at `data` are changed while it reads and put back before it returns.
std::optional<std::vector<PasswordEntry>> parse_plain_entries_in_parts(char* data, std::size_t size,
                                                                       std::size_t parts, bool& ids_repaired);

// The version-2 envelope, byte for byte.
std::string build_envelope(std::string_view salt, std::string_view token);

// What the vault file holds: an envelope (token text and salt) or a legacy file (whole content as
// the token, no salt).
struct VaultFileContent {
    std::string token;
    std::optional<std::string> salt;
    bool operator==(const VaultFileContent&) const = default;
};
// The file's bytes are taken over: the token of an envelope in the form this program writes is
// decoded into their buffer, which becomes `token` (as the whole file does for a legacy file).
VaultFileContent classify_vault_file(std::string bytes);
// The same through the JSON parser alone, without the shortcut for the form this program writes;
// both must always agree.
VaultFileContent classify_vault_file_by_parser(std::string_view bytes);

}  // namespace kalvor
