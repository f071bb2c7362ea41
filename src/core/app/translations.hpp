// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vault/entry.hpp"

namespace kalvor {

// The language used when none is stored or the stored one is unknown, and the table every lookup
// falls back to.
inline constexpr const char* DEFAULT_LANGUAGE = "cs";

struct Language {
    std::string_view id;
    std::string_view display_name;
};

// In the order the settings dialog lists them.
inline constexpr std::array<Language, 5> LANGUAGES{{
    {"cs", "Čeština"},
    {"sk", "Slovenčina"},
    {"en", "English"},
    {"es", "Español"},
    {"de", "Deutsch"},
}};

// The ids of LANGUAGES, in order (the allowed values of the stored language).
std::vector<std::string> language_ids();

inline constexpr std::size_t TRANSLATION_KEY_COUNT = 443;

struct Translation {
    std::string_view key;
    std::string_view text;
};

struct LanguageTranslations {
    std::string_view language_id;
    std::array<Translation, TRANSLATION_KEY_COUNT> texts;
};

// One table per language, in the order of LANGUAGES; every table holds the same keys in the same
// order. Placeholders ({count}, {skipped}, {duplicates}) are filled by fill_placeholders.
extern const std::array<LanguageTranslations, 5> TRANSLATIONS;

struct CategoryTranslationKey {
    std::string_view category;
    std::string_view key;
};

// Stored category values (and the filter value "Vše") to the keys of their labels.
inline constexpr std::array<CategoryTranslationKey, 4> CATEGORY_TRANSLATION_KEYS{{
    {CATEGORY_ALL, "all"},
    {CATEGORY_FAVORITE, "favorite"},
    {CATEGORY_WORK, "work"},
    {CATEGORY_PERSONAL, "personal"},
}};

// The text of `key` in the language's table (the Czech table for an unknown language); else the
// Czech text; else the key itself.
std::string translate(std::string_view language_id, std::string_view key);

// The label of a category value: the translation of its key, or of the value itself when the value
// is not a known category.
std::string category_label(std::string_view language_id, std::string_view category);

// The form of a counted text that fits `count`, with "{count}" filled in. Czech and Slovak have
// three forms (1; 2 to 4; every other count), the other languages two (1; every other count). A
// text with forms has them as the keys "KEY#one" and "KEY#few" beside KEY, which holds the form
// of every other count; a text without them is the same for every count.
std::string translate_count(std::string_view language_id, std::string_view key, long long count);

// Replaces every "{name}" in `text` by the decimal form of its number.
std::string fill_placeholders(std::string text,
                              std::initializer_list<std::pair<std::string_view, long long>> values);

}  // namespace kalvor
