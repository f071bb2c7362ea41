// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kalvor {

// The stored category values; "Vše" is a filter value only and never a record's category.
inline constexpr const char* CATEGORY_ALL = "Vše";
inline constexpr const char* CATEGORY_FAVORITE = "Oblíbené";
inline constexpr const char* CATEGORY_WORK = "Práce";
inline constexpr const char* CATEGORY_PERSONAL = "Osobní";
inline constexpr const char* DEFAULT_CATEGORY = CATEGORY_PERSONAL;

// A fresh identifier: the canonical text of a random version-4 UUID (36 characters).
std::string new_entry_id();

// One stored login. All fields are UTF-8 text; the record validates nothing.
struct PasswordEntry {
    std::string title;
    std::string username;
    std::string password;
    std::string url;
    std::string note;
    std::string category = DEFAULT_CATEGORY;
    std::string id = new_entry_id();

    PasswordEntry() = default;
    PasswordEntry(std::string title_, std::string username_, std::string password_, std::string url_ = {},
                  std::string note_ = {}, std::string category_ = DEFAULT_CATEGORY, std::string id_ = {})
        : title(std::move(title_)),
          username(std::move(username_)),
          password(std::move(password_)),
          url(std::move(url_)),
          note(std::move(note_)),
          category(std::move(category_)),
          id(id_.empty() ? new_entry_id() : std::move(id_)) {}

    bool operator==(const PasswordEntry&) const = default;
};

}  // namespace kalvor
