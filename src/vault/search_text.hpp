// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "vault/entry.hpp"

namespace kalvor {

// Unicode lower-casing of UTF-8 text: ICU's full case mapping in the root locale, context
// included (a capital sigma at the end of a word becomes the final sigma "ς"). Pure ASCII, where
// that is plain A-Z to a-z, is lowered byte by byte.
std::string unicode_lower(std::string_view text);

// What the record list's search looks in: title, user name, URL and note joined by single spaces,
// lower-cased. The password and the category are never searched.
std::string search_text(const PasswordEntry& entry);

}  // namespace kalvor
