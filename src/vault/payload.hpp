#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/entry.hpp"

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

// Reads a decrypted payload. Records without an id, or with a false-like one, get a fresh id and
// set `ids_repaired`. Throws VaultValueError with a Czech message for anything that is not an
// array of complete record objects with text values.
std::vector<PasswordEntry> parse_entries(std::string_view payload, bool& ids_repaired);
// The same without copying when the reader's look-ahead (64 bytes) may read past the payload's
// end, as it may inside the buffer the payload was decrypted in.
std::vector<PasswordEntry> parse_decrypted_entries(std::string_view payload, std::size_t readable_past_end,
                                                   bool& ids_repaired);
// The reading itself: `payload` must be followed by 64 readable bytes.
std::vector<PasswordEntry> parse_entries_in_place(std::string_view payload, bool& ids_repaired);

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
