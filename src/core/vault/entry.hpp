// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "core/vault/wiping_string.hpp"

namespace kalvor {

// The stored category values; "Vše" is a filter value only and never a record's category.
inline constexpr const char* CATEGORY_ALL = "Vše";
inline constexpr const char* CATEGORY_FAVORITE = "Oblíbené";
inline constexpr const char* CATEGORY_WORK = "Práce";
inline constexpr const char* CATEGORY_PERSONAL = "Osobní";
inline constexpr const char* DEFAULT_CATEGORY = CATEGORY_PERSONAL;

// The category a record gets for a value typed or given: the value trimmed when it is one of the
// three stored categories, DEFAULT_CATEGORY for anything else (as the editor and kalvor-cli store it).
std::string stored_category(std::string_view given);

// A fresh identifier: the canonical text of a random version-4 UUID (36 characters).
std::string new_entry_id();

// One stored login. All fields are UTF-8 text; the record validates nothing. The fields wipe
// what they held whenever they let go of it (vault/wiping_string.hpp), so a record that is
// replaced, deleted or dropped with its list leaves no copy behind.
struct PasswordEntry {
    WipingString title;
    WipingString username;
    WipingString password;
    WipingString url;
    WipingString note;
    WipingString category = DEFAULT_CATEGORY;
    WipingString id = new_entry_id();

    PasswordEntry() = default;
    PasswordEntry(WipingString title_, WipingString username_, WipingString password_, WipingString url_ = {},
                  WipingString note_ = {}, WipingString category_ = DEFAULT_CATEGORY, WipingString id_ = {})
        : title(std::move(title_)),
          username(std::move(username_)),
          password(std::move(password_)),
          url(std::move(url_)),
          note(std::move(note_)),
          category(std::move(category_)),
          id(id_.empty() ? WipingString(new_entry_id()) : std::move(id_)) {}

    bool operator==(const PasswordEntry&) const = default;
};

}  // namespace kalvor
