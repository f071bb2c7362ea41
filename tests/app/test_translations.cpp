// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/translations.hpp"

namespace kalvor {
namespace {

const LanguageTranslations& table_of(std::string_view language_id) {
    for (const auto& table : TRANSLATIONS)
        if (table.language_id == language_id) return table;
    throw std::out_of_range(std::string(language_id));
}

std::string text_of(std::string_view language_id, std::string_view key) {
    for (const auto& [k, text] : table_of(language_id).texts)
        if (k == key) return std::string(text);
    throw std::out_of_range(std::string(key));
}

std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> found;
    for (auto open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        const auto close = text.find('}', open);
        found.emplace_back(text.substr(open, close == std::string_view::npos ? close : close - open + 1));
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Languages, IdsAndNamesInDialogOrderWithOneTablePerLanguage) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"cs", "Čeština"}, {"sk", "Slovenčina"}, {"en", "English"}, {"es", "Español"}, {"de", "Deutsch"}};
    ASSERT_EQ(LANGUAGES.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(LANGUAGES[i].id, expected[i].first);
        EXPECT_EQ(LANGUAGES[i].display_name, expected[i].second);
        EXPECT_EQ(TRANSLATIONS[i].language_id, expected[i].first);
    }
    EXPECT_EQ(language_ids(), (std::vector<std::string>{"cs", "sk", "en", "es", "de"}));
    EXPECT_EQ(std::string(DEFAULT_LANGUAGE), "cs");
}

TEST(Translations, EveryTableHasTheCzechKeysInOrderWithTheSamePlaceholders) {
    const auto& czech = table_of("cs").texts;
    std::set<std::string_view> unique_keys;
    for (const auto& [key, text] : czech) {
        EXPECT_FALSE(key.empty());
        unique_keys.insert(key);
    }
    EXPECT_EQ(unique_keys.size(), TRANSLATION_KEY_COUNT);

    for (const auto& table : TRANSLATIONS) {
        SCOPED_TRACE(std::string(table.language_id));
        for (std::size_t i = 0; i < czech.size(); ++i) {
            const auto& [key, text] = table.texts[i];
            EXPECT_EQ(key, czech[i].key) << "position " << i;
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_EQ(placeholders(text), placeholders(czech[i].text)) << key;
            const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
            EXPECT_EQ(lines, key == "import_confirm_message" ? 4 : 1) << key;
        }
        EXPECT_EQ(text_of(table.language_id, "new_entry").substr(0, 3), "+  ");
        const std::string title = text_of(table.language_id, "app_title");
        if (table.language_id != "en") {
            EXPECT_TRUE(title.ends_with(" v20")) << title;
        }
    }
    EXPECT_EQ(placeholders(text_of("cs", "import_confirm_message")),
              (std::vector<std::string>{"{count}", "{duplicates}", "{skipped}"}));
    EXPECT_EQ(placeholders(text_of("cs", "record_count")), (std::vector<std::string>{"{count}"}));
}

TEST(Translations, QuotedRowsAreExact) {
    struct Row {
        const char* language;
        const char* key;
        const char* text;
    };
    const Row rows[] = {
        {"cs", "app_title", "Správce hesel v20"},
        {"en", "app_title", "Reredodo Vurered e20"},
        {"cs", "record_count", "{count} záznamů"},
        {"en", "new_record", "New entry"},
        {"cs", "login_hint",
         "Hlavní heslo se nikam neukládá. Slouží k lokálnímu dešifrování vaší databáze přímo v tomto "
         "zařízení."},
        {"cs", "import_confirm_message",
         "Importovat {count} záznamů z Chrome?\n\nPřeskočeno bez hesla nebo URL: {skipped}\n"
         "Přeskočeno jako duplicita: {duplicates}"},
        {"en", "import_confirm_message",
         "Import {count} records from Chrome?\n\nSkipped without password or URL: {skipped}\n"
         "Skipped as duplicates: {duplicates}"},
        {"sk", "app_title", "Správca hesiel v20"},
        {"sk", "new_entry", "+  Nový záznam"},
        {"sk", "record_count", "{count} záznamov"},
        {"sk", "strength_0", "Sila hesla: žiadna"},
        {"sk", "create_hint", "Pozor: bez hlavného hesla kalvor nebude možné obnoviť."},
        {"sk", "import_confirm_message",
         "Importovať {count} záznamov z Chrome?\n\nPreskočené bez hesla alebo URL: {skipped}\n"
         "Preskočené ako duplicita: {duplicates}"},
        {"es", "app_title", "Gestor de contraseñas v20"},
        {"es", "new_entry", "+  Nuevo registro"},
        {"es", "record_count", "{count} registros"},
        {"es", "strength_0", "Seguridad de la contraseña: ninguna"},
        {"es", "import_chrome", "Importar desde Chrome"},
        {"es", "import_confirm_message",
         "¿Importar {count} registros de Chrome?\n\nOmitidos sin contraseña o URL: {skipped}\n"
         "Omitidos como duplicados: {duplicates}"},
        {"de", "app_title", "Passwortmanager v20"},
        {"de", "new_entry", "+  Neuer Eintrag"},
        {"de", "record_count", "{count} Einträge"},
        {"de", "strength_0", "Passwortstärke: keine"},
        {"de", "import_confirm_message",
         "{count} Einträge aus Chrome importieren?\n\nOhne Passwort oder URL übersprungen: {skipped}\n"
         "Als Duplikate übersprungen: {duplicates}"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(text_of(row.language, row.key), row.text) << row.language << " " << row.key;
}

TEST(Translate, ReturnsTheChosenLanguagesTextForEveryKey) {
    for (const auto& table : TRANSLATIONS)
        for (const auto& [key, text] : table.texts) EXPECT_EQ(translate(table.language_id, key), text);
}

TEST(Translate, FallsBackToCzechTableThenToTheKey) {
    EXPECT_EQ(translate("en", "app_title"), "Reredodo Vurered e20");
    EXPECT_EQ(translate("xx", "app_title"), "Správce hesel v20");
    EXPECT_EQ(translate("", "lock"), "Uzamknout");
    EXPECT_EQ(translate("EN", "lock"), "Uzamknout");  // ids are case-sensitive
    EXPECT_EQ(translate("de", "no_such_key"), "no_such_key");
    EXPECT_EQ(translate("cs", "App_Title"), "App_Title");
    EXPECT_EQ(translate("en", ""), "");
}

TEST(CategoryLabel, MapsCategoryValuesThroughTheirKeys) {
    struct Case {
        const char* language;
        const char* category;
        const char* label;
    };
    const Case cases[] = {
        {"cs", "Osobní", "Osobní"},      {"en", "Osobní", "Personal"}, {"de", "Vše", "Alle"},
        {"en", "Oblíbené", "Favorites"}, {"sk", "Práce", "Práca"},     {"en", "Vše", "All"},
        {"xx", "Práce", "Práce"},    // unknown language: Czech table
        {"en", "work", "Work"},      // a value that is itself a key
        {"en", "Misc", "Misc"},      // neither a category nor a key
        {"en", "osobní", "osobní"},  // values are compared exactly
    };
    for (const auto& c : cases)
        EXPECT_EQ(category_label(c.language, c.category), c.label) << c.language << " " << c.category;
    EXPECT_EQ(CATEGORY_TRANSLATION_KEYS.size(), 4u);
}

TEST(FillPlaceholders, ReplacesEachPlaceholderByName) {
    EXPECT_EQ(fill_placeholders(translate("cs", "record_count"), {{"count", 1}}), "1 záznamů");
    EXPECT_EQ(
        fill_placeholders(translate("en", "import_confirm_message"),
                          {{"count", 12}, {"skipped", 0}, {"duplicates", 3}}),
        "Import 12 records from Chrome?\n\nSkipped without password or URL: 0\nSkipped as duplicates: 3");
    EXPECT_EQ(fill_placeholders("{n}+{n}={m}", {{"n", -2}, {"m", -4}}), "-2+-2=-4");
    EXPECT_EQ(fill_placeholders("{count} {other} {count", {{"count", 1234567890123LL}}),
              "1234567890123 {other} {count");
    EXPECT_EQ(fill_placeholders("no placeholders", {{"count", 5}}), "no placeholders");
}

}  // namespace
}  // namespace kalvor
