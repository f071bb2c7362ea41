// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/app/translations.hpp"
#include "core/vault/master_password.hpp"

namespace kalvor {
namespace {

// Scans TRANSLATIONS for an exact match of the id and returns a reference to the table itself, not
// a copy, so the keys and texts a test reads through it are those translate works from.
const LanguageTranslations& table_of(std::string_view language_id) {
    for (const auto& table : TRANSLATIONS)
        if (table.language_id == language_id) return table;
    // An unknown language throws here, whereas translate falls back to the Czech table. GoogleTest
    // reports an uncaught exception as a failure, so a missing table cannot pass unnoticed behind
    // the fallback.
    throw std::out_of_range(std::string(language_id));
}

// Strict counterpart of translate: a key missing from the table throws instead of coming back as
// its own text. With translate, a check such as "the text is not empty" would pass for an absent
// key, since the key itself is returned.
std::string text_of(std::string_view language_id, std::string_view key) {
    for (const auto& [k, text] : table_of(language_id).texts)
        if (k == key) return std::string(text);
    throw std::out_of_range(std::string(key));
}

// Collects each "{name}" with its braces, keeps repeats, and sorts the result. Two texts therefore
// compare equal when they use the same placeholders equally often, whatever the word order of the
// language.
std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> found;
    // The next search starts one past the opening brace, not past the closing one, so a stray
    // inner brace shows up too: "{a{b}" gives "{a{b}" from position 0 and then "{b}" from position
    // 2.
    for (auto open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        const auto close = text.find('}', open);
        // The + 1 takes in the closing brace. An unclosed brace yields the rest of the text, so
        // "{count" differs from "{count}". npos has to be passed on as it is: for a brace at
        // position 0, npos - 0 + 1 would wrap to 0 and give an empty string.
        found.emplace_back(text.substr(open, close == std::string_view::npos ? close : close - open + 1));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// LANGUAGES and TRANSLATIONS are read with the same index, so a language added to or moved in one
// has to be added or moved in the other at the same position.
TEST(Languages, IdsAndNamesInDialogOrderWithOneTablePerLanguage) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"cs", "Čeština"}, {"sk", "Slovenčina"}, {"en", "English"}, {"es", "Español"}, {"de", "Deutsch"}};
    // Asserted, not just expected, because the loop below indexes LANGUAGES up to expected.size().
    ASSERT_EQ(LANGUAGES.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(LANGUAGES[i].id, expected[i].first);
        EXPECT_EQ(LANGUAGES[i].display_name, expected[i].second);
        EXPECT_EQ(TRANSLATIONS[i].language_id, expected[i].first);
    }
    EXPECT_EQ(language_ids(), (std::vector<std::string>{"cs", "sk", "en", "es", "de"}));
    EXPECT_EQ(std::string(DEFAULT_LANGUAGE), "cs");
}

// The Czech table is the reference: every table, the Czech one included, is compared with it
// position by position. A new key therefore belongs at the same place in each language.
TEST(Translations, EveryTableHasTheCzechKeysInOrderWithTheSamePlaceholders) {
    const auto& czech = table_of("cs").texts;
    // A repeated key enters the set only once, so the size falls short of the number of rows. A
    // duplicate matters because text_of stops at the first match and would never reach the second
    // text.
    std::set<std::string_view> unique_keys;
    for (const auto& [key, text] : czech) {
        EXPECT_FALSE(key.empty());
        unique_keys.insert(key);
    }
    EXPECT_EQ(unique_keys.size(), TRANSLATION_KEY_COUNT);

    for (const auto& table : TRANSLATIONS) {
        // Names the language in every failure reported from this pass; the messages below mostly
        // give only a key or a position.
        SCOPED_TRACE(std::string(table.language_id));
        for (std::size_t i = 0; i < czech.size(); ++i) {
            const auto& [key, text] = table.texts[i];
            EXPECT_EQ(key, czech[i].key) << "position " << i;
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_EQ(placeholders(text), placeholders(czech[i].text)) << key;
            // Only the texts of a question, a box and the help have several lines, as many in
            // every language; kalvor-cli's help is wrapped to each language's words.
            const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
            // Skips only the line count that follows. The key, the non-empty text and the
            // placeholders of the help texts have already been checked above.
            if (key.starts_with("cli_help_") || key.starts_with("cli_usage_")) continue;
            // A text that needs a line break has to be named here, or it is held to exactly one
            // line, in Czech as well. Lines are counted as breaks plus one, empty ones included:
            // import_confirm_message has three breaks, so four lines.
            const bool multi_line = key == "import_confirm_message" || key == "browser_missing_message" ||
                                    key == "window_usage" || key == "err_missing_dependency";
            EXPECT_EQ(lines,
                      multi_line ? std::count(czech[i].text.begin(), czech[i].text.end(), '\n') + 1 : 1)
                << key;
        }
        // The prefix is a plus sign and two spaces, as in "+  Nový záznam", and stays the same in
        // every language.
        EXPECT_EQ(text_of(table.language_id, "new_entry").substr(0, 3), "+  ");
        const std::string title = text_of(table.language_id, "app_title");
        // English is left out here; its whole title is compared in QuotedRowsAreExact.
        if (table.language_id != "en") {
            EXPECT_TRUE(title.ends_with(" v20")) << title;
        }
    }
    // The expected names are in alphabetical order because placeholders sorts them; in the text
    // itself {skipped} comes before {duplicates}. Fixed lists also show that the helper finds
    // something, since the comparison between tables would hold for two empty results as well.
    EXPECT_EQ(placeholders(text_of("cs", "import_confirm_message")),
              (std::vector<std::string>{"{count}", "{duplicates}", "{skipped}"}));
    EXPECT_EQ(placeholders(text_of("cs", "record_count")), (std::vector<std::string>{"{count}"}));
}

// These texts are compared in full, including spaces, punctuation and line breaks, so rewording
// one of them in a table means changing its row here.
TEST(Translations, QuotedRowsAreExact) {
    struct Row {
        const char* language;
        const char* key;
        const char* text;
    };
    const Row rows[] = {
        {"cs", "app_title", "Správce hesel v20"},
        {"en", "app_title", "Password Manager v20"},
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
    // text_of throws for a row whose language or key is gone, which ends the test at that row,
    // while a text that merely differs is reported and the loop goes on.
    for (const auto& row : rows)
        EXPECT_EQ(text_of(row.language, row.key), row.text) << row.language << " " << row.key;
}

// Wherever a translation differs from the Czech text, this would also reveal a lookup that took
// the fallback although the language has the key.
TEST(Translate, ReturnsTheChosenLanguagesTextForEveryKey) {
    for (const auto& table : TRANSLATIONS)
        for (const auto& [key, text] : table.texts) EXPECT_EQ(translate(table.language_id, key), text);
}

// There are two separate fallbacks: an unknown language id selects the Czech table, and a key that
// is not found is returned unchanged.
TEST(Translate, FallsBackToCzechTableThenToTheKey) {
    EXPECT_EQ(translate("en", "app_title"), "Password Manager v20");
    EXPECT_EQ(translate("xx", "app_title"), "Správce hesel v20");
    // An empty id counts as an unknown language, not as an error.
    EXPECT_EQ(translate("", "lock"), "Uzamknout");
    EXPECT_EQ(translate("EN", "lock"), "Uzamknout");  // ids are case-sensitive
    EXPECT_EQ(translate("de", "no_such_key"), "no_such_key");
    // Keys are compared exactly too: app_title exists, but App_Title does not and comes back as
    // given.
    EXPECT_EQ(translate("cs", "App_Title"), "App_Title");
    EXPECT_EQ(translate("en", ""), "");
}

// Category values are Czech words whatever the chosen language. A known value is turned into a key
// and that key is translated; any other value is itself tried as a key and, if there is none,
// shown unchanged. This is why "work" becomes "Work" while "Misc" stays as it is.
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
    // The four are Osobní, Vše, Oblíbené and Práce, each of which has a row above.
    EXPECT_EQ(CATEGORY_TRANSLATION_KEYS.size(), 4u);
}

TEST(FillPlaceholders, ReplacesEachPlaceholderByName) {
    // Filling in does not choose a plural form: 1 gives "1 záznamů" here, while translate_count
    // gives "1 záznam" for the same key and count.
    EXPECT_EQ(fill_placeholders(translate("cs", "record_count"), {{"count", 1}}), "1 záznamů");
    EXPECT_EQ(
        fill_placeholders(translate("en", "import_confirm_message"),
                          {{"count", 12}, {"skipped", 0}, {"duplicates", 3}}),
        "Import 12 records from Chrome?\n\nSkipped without password or URL: 0\nSkipped as duplicates: 3");
    // A placeholder that occurs twice is replaced both times, and a negative value keeps its sign.
    EXPECT_EQ(fill_placeholders("{n}+{n}={m}", {{"n", -2}, {"m", -4}}), "-2+-2=-4");
    // A name without a value and a brace that is never closed are copied as they stand. The number
    // does not fit into 32 bits, so it also checks that values are not narrowed.
    EXPECT_EQ(fill_placeholders("{count} {other} {count", {{"count", 1234567890123LL}}),
              "1234567890123 {other} {count");
    EXPECT_EQ(fill_placeholders("no placeholders", {{"count", 5}}), "no placeholders");
}

// Counted texts take the form of their count: Czech and Slovak 1 / 2-4 / other, the other
// languages 1 / other; every form of every language says the count.
TEST(TranslateCount, EachLanguageHasItsFormsForEveryCount) {
    struct Row {
        const char* language;
        std::vector<std::string> texts;  // for 0, 1, 2, 5, 21, 22, 25
    };
    const Row rows[] = {
        {"cs", {"0 záznamů", "1 záznam", "2 záznamy", "5 záznamů", "21 záznamů", "22 záznamů", "25 záznamů"}},
        {"sk",
         {"0 záznamov", "1 záznam", "2 záznamy", "5 záznamov", "21 záznamov", "22 záznamov", "25 záznamov"}},
        {"en", {"0 records", "1 record", "2 records", "5 records", "21 records", "22 records", "25 records"}},
        {"es",
         {"0 registros", "1 registro", "2 registros", "5 registros", "21 registros", "22 registros",
          "25 registros"}},
        {"de",
         {"0 Einträge", "1 Eintrag", "2 Einträge", "5 Einträge", "21 Einträge", "22 Einträge",
          "25 Einträge"}},
    };
    // The values 21, 22 and 25 show that the whole number decides, not its last digit: Czech 2
    // takes "záznamy", but 22 takes "záznamů", as 0 and 5 do. The order must match the texts in
    // each row.
    const long long counts[] = {0, 1, 2, 5, 21, 22, 25};
    for (const Row& row : rows)
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(translate_count(row.language, "record_count", counts[i]), row.texts[i]) << row.language;
    EXPECT_EQ(translate_count("cs", "restore_done", 3), "Kalvor byl obnoven ze zálohy (3 záznamy).");
    EXPECT_EQ(translate_count("cs", "export_done", 1), "Exportován 1 záznam do CSV.");
    EXPECT_EQ(translate_count("en", "export_done", 4), "Exported 4 records to CSV.");
    EXPECT_EQ(translate_count("de", "no_records", 1), "Keine Einträge") << "a text without forms";

    for (const auto& table : TRANSLATIONS)
        for (const auto& [key, text] : table.texts) {
            // A form is stored under the base key plus a suffix, #one or #few; the key without a
            // suffix holds the form for all other counts. For record_count#few the mark is at 12,
            // and substr(0, 12) gives record_count.
            const auto mark = key.find('#');
            if (mark == std::string_view::npos) continue;
            EXPECT_TRUE(key.ends_with("#one") || key.ends_with("#few")) << key;
            EXPECT_NE(text.find("{count}"), std::string_view::npos) << table.language_id << " " << key;
            // The base text must exist as well, since text_of throws without it, and it has to
            // show the count too.
            EXPECT_NE(text_of(table.language_id, key.substr(0, mark)).find("{count}"), std::string::npos)
                << key;
        }
}

// The window and kalvor-cli tell a failed master-password check by the same keys: each names a text
// and a title of every language, and no two checks share a text.
TEST(Translations, EveryMasterPasswordCheckHasItsTextInEveryLanguage) {
    // Gathers the messages of two enumerations through the overloads of check_message. The checks
    // are listed by hand, so a new enumerator is covered only once it is added to one of the
    // loops.
    std::vector<CheckMessage> messages;
    using enum MasterPasswordCheck;
    for (const auto check :
         {too_short, outer_whitespace, control_character, confirmation_missing, confirmation_differs})
        messages.push_back(check_message(check));
    // Written with the full enumeration name because confirmation_differs exists in both, and the
    // unqualified one refers to MasterPasswordCheck.
    for (const auto check :
         {MasterPasswordChangeCheck::old_missing, MasterPasswordChangeCheck::new_too_short,
          MasterPasswordChangeCheck::new_outer_whitespace, MasterPasswordChangeCheck::new_control_character,
          MasterPasswordChangeCheck::confirmation_differs, MasterPasswordChangeCheck::same_as_old})
        messages.push_back(check_message(check));
    std::set<std::string_view> texts, errors;
    for (const auto& [text, title, is_error] : messages) {
        // insert reports false in second when the key is already there, so two checks sharing a
        // text fail here. Titles may repeat.
        EXPECT_TRUE(texts.insert(text).second) << text;
        if (is_error) errors.insert(text);
        for (const auto& language : LANGUAGES) {
            EXPECT_FALSE(text_of(language.id, text).empty()) << language.id << " " << text;
            EXPECT_FALSE(text_of(language.id, title).empty()) << language.id << " " << title;
        }
    }
    // Only two texts that differ are shown as an error; the rest are warnings.
    EXPECT_EQ(errors, (std::set<std::string_view>{"master_passwords_differ", "new_master_differs"}));
    // A passed check has no message, which is why ok is not among those gathered above: looking up
    // its empty key would throw.
    EXPECT_TRUE(check_message(MasterPasswordCheck::ok).text_key.empty());
}

}  // namespace
}  // namespace kalvor
