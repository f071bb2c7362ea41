// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "core/vault/entry.hpp"

namespace kalvor {

// Unicode lower-casing of UTF-8 text: ICU's full case mapping in the root locale, context
// included (a capital sigma at the end of a word becomes the final sigma "ς"). Pure ASCII, where
// that is plain A-Z to a-z, is lowered byte by byte.
std::string unicode_lower(std::string_view text);

// Lower-cased text without its accents and marks, as people type it: "pošta" becomes "posta",
// "straße" "strasse", "łódź" "lodz". Letters without marks pass unchanged.
std::string fold_accents(std::string_view lowered);

// What the record list's search looks in: title, user name, URL and note joined by single spaces,
// lower-cased; where that has marks, followed by a NUL and the same without them
// (`fold_accents`). The password and the category are never searched.
std::string search_text(const PasswordEntry& entry);

// A query as typed: lower-cased. Typed without marks it also finds the records' texts without
// theirs ("posta" finds "Pošta"); typed with marks it finds exactly those ("pošta" does not find
// "Posta").
struct SearchQuery {
    std::string needle;
    bool exact = false;
};
SearchQuery search_query(std::string_view typed);
bool search_matches(std::string_view text, const SearchQuery& query);

}  // namespace kalvor
