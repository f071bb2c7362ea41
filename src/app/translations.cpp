/*
 * Holds the interface texts in five languages and finds them by language id and key. The tables
 * are plain arrays; the first lookup turns them into one hash map per language, and later lookups
 * share those maps without changing them. A text missing in the chosen language is taken from the
 * default one, and a key missing there too is returned as it is, so a lookup gives some text for
 * whatever key it gets. Category labels go through the same lookup after their name has been
 * mapped to a key. Number placeholders such as {count} are left in the looked-up text and are
 * filled in by a separate step.
 */
#include "app/translations.hpp"

#include <unordered_map>

namespace kalvor {

// Czech is the source text and the fallback; the other tables follow its key order.
const std::array<LanguageTranslations, 5> TRANSLATIONS{{
    {"cs",
     {{
         {"app_title", "Správce hesel v20"},
         {"unlock_subtitle", "Odemkni kalvor hlavním heslem"},
         {"create_subtitle", "Vytvoř nový kalvor zadáním hlavního hesla"},
         {"master_password", "HLAVNÍ HESLO"},
         {"confirm_master_password", "POTVRZENÍ HLAVNÍHO HESLA"},
         {"unlock_vault", "Odemknout kalvor"},
         {"create_vault", "Vytvořit kalvor"},
         {"login_hint",
          "Hlavní heslo se nikam neukládá. Slouží k lokálnímu dešifrování vaší databáze přímo v tomto "
          "zařízení."},
         {"create_hint", "Pozor: bez hlavního hesla kalvor nepůjde obnovit."},
         {"new_entry", "+  Nový záznam"},
         {"import_chrome", "Import z Chrome"},
         {"local_vault", "Lokální kalvor"},
         {"settings", "Nastavení"},
         {"lock", "Uzamknout"},
         {"all_records", "Všechny záznamy"},
         {"all", "Vše"},
         {"favorite", "Oblíbené"},
         {"work", "Práce"},
         {"personal", "Osobní"},
         {"untitled", "Bez názvu"},
         {"no_user", "Bez uživatele"},
         {"missing_record", "Vybraný záznam už neexistuje."},
         {"record_not_found", "Záznam nenalezen"},
         {"new_record", "Nový záznam"},
         {"created_now", "Vytvořeno před chvílí"},
         {"created_old", "Vytvořeno před 3 měsíci"},
         {"name", "NÁZEV"},
         {"user_email", "UŽIVATEL / E-MAIL"},
         {"tag", "ŠTÍTEK"},
         {"password", "HESLO"},
         {"show", "Ukázat"},
         {"copy_short", "Kop."},
         {"generate", "Generovat"},
         {"note", "POZNÁMKA"},
         {"delete", "Smazat"},
         {"cancel", "Zrušit"},
         {"save", "Uložit"},
         {"save_changes", "Uložit změny"},
         {"yes", "Ano"},
         {"no", "Ne"},
         {"color_scheme", "Barevné schéma"},
         {"language", "Jazyk"},
         {"done", "Hotovo"},
         {"settings_saved", "Nastavení bylo uloženo."},
         {"change_master_password", "Změna hlavního hesla"},
         {"old_master_password", "Původní hlavní heslo"},
         {"new_master_password", "Nové hlavní heslo"},
         {"new_master_password_again", "Nové hlavní heslo znovu"},
         {"change_password", "Změnit heslo"},
         {"no_records", "Žádné záznamy"},
         {"add_first_record", "Přidejte první heslo tlačítkem +."},
         {"confirm_import", "Potvrzení importu"},
         {"confirm_delete", "Potvrzení smazání"},
         {"record_count", "{count} záznamů"},
         {"import_confirm_message",
          "Importovat {count} záznamů z Chrome?\n"
          "\n"
          "Přeskočeno bez hesla nebo URL: {skipped}\n"
          "Přeskočeno jako duplicita: {duplicates}"},
         {"delete_confirm_message", "Opravdu chceš záznam smazat?"},
         {"strength_0", "Síla hesla: žádné"},
         {"strength_1", "Síla hesla: slabé"},
         {"strength_2", "Síla hesla: střední"},
         {"strength_3", "Síla hesla: silné"},
         {"strength_4", "Síla hesla: velmi silné"},
         {"enter_old_password", "Zadej původní hlavní heslo."},
         {"missing_password_title", "Chybí heslo"},
         {"missing_title", "Vyplň název záznamu."},
         {"missing_title_title", "Chybí název"},
         {"missing_entry_password", "Vyplň nebo vygeneruj heslo."},
         {"entry_saved", "Záznam byl uložen."},
         {"changes_saved", "Změny byly uloženy."},
         {"select_record_first", "Nejdřív vyber záznam."},
         {"no_record_selected", "Není vybrán záznam"},
         {"entry_deleted", "Záznam byl smazán."},
         {"nothing_to_copy", "Není co kopírovat."},
         {"search", "Hledat v záznamech"},
         {"copy_password", "Kopírovat heslo"},
     }}},
    {"sk",
     {{
         {"app_title", "Správca hesiel v20"},
         {"unlock_subtitle", "Odomkni kalvor hlavným heslom"},
         {"create_subtitle", "Vytvor nový kalvor zadaním hlavného hesla"},
         {"master_password", "HLAVNÉ HESLO"},
         {"confirm_master_password", "POTVRDENIE HLAVNÉHO HESLA"},
         {"unlock_vault", "Odomknúť kalvor"},
         {"create_vault", "Vytvoriť kalvor"},
         {"login_hint",
          "Hlavné heslo sa nikam neukladá. Slúži na lokálne dešifrovanie vašej databázy priamo v tomto "
          "zariadení."},
         {"create_hint", "Pozor: bez hlavného hesla kalvor nebude možné obnoviť."},
         {"new_entry", "+  Nový záznam"},
         {"import_chrome", "Import z Chrome"},
         {"local_vault", "Lokálny kalvor"},
         {"settings", "Nastavenia"},
         {"lock", "Uzamknúť"},
         {"all_records", "Všetky záznamy"},
         {"all", "Všetko"},
         {"favorite", "Obľúbené"},
         {"work", "Práca"},
         {"personal", "Osobné"},
         {"untitled", "Bez názvu"},
         {"no_user", "Bez používateľa"},
         {"missing_record", "Vybraný záznam už neexistuje."},
         {"record_not_found", "Záznam sa nenašiel"},
         {"new_record", "Nový záznam"},
         {"created_now", "Vytvorené pred chvíľou"},
         {"created_old", "Vytvorené pred 3 mesiacmi"},
         {"name", "NÁZOV"},
         {"user_email", "POUŽÍVATEĽ / E-MAIL"},
         {"tag", "ŠTÍTOK"},
         {"password", "HESLO"},
         {"show", "Ukázať"},
         {"copy_short", "Kop."},
         {"generate", "Generovať"},
         {"note", "POZNÁMKA"},
         {"delete", "Zmazať"},
         {"cancel", "Zrušiť"},
         {"save", "Uložiť"},
         {"save_changes", "Uložiť zmeny"},
         {"yes", "Áno"},
         {"no", "Nie"},
         {"color_scheme", "Farebná schéma"},
         {"language", "Jazyk"},
         {"done", "Hotovo"},
         {"settings_saved", "Nastavenia boli uložené."},
         {"change_master_password", "Zmena hlavného hesla"},
         {"old_master_password", "Pôvodné hlavné heslo"},
         {"new_master_password", "Nové hlavné heslo"},
         {"new_master_password_again", "Nové hlavné heslo znova"},
         {"change_password", "Zmeniť heslo"},
         {"no_records", "Žiadne záznamy"},
         {"add_first_record", "Pridajte prvé heslo tlačidlom +."},
         {"confirm_import", "Potvrdenie importu"},
         {"confirm_delete", "Potvrdenie zmazania"},
         {"record_count", "{count} záznamov"},
         {"import_confirm_message",
          "Importovať {count} záznamov z Chrome?\n"
          "\n"
          "Preskočené bez hesla alebo URL: {skipped}\n"
          "Preskočené ako duplicita: {duplicates}"},
         {"delete_confirm_message", "Naozaj chceš záznam zmazať?"},
         {"strength_0", "Sila hesla: žiadna"},
         {"strength_1", "Sila hesla: slabá"},
         {"strength_2", "Sila hesla: stredná"},
         {"strength_3", "Sila hesla: silná"},
         {"strength_4", "Sila hesla: veľmi silná"},
         {"enter_old_password", "Zadaj pôvodné hlavné heslo."},
         {"missing_password_title", "Chýba heslo"},
         {"missing_title", "Vyplň názov záznamu."},
         {"missing_title_title", "Chýba názov"},
         {"missing_entry_password", "Vyplň alebo vygeneruj heslo."},
         {"entry_saved", "Záznam bol uložený."},
         {"changes_saved", "Zmeny boli uložené."},
         {"select_record_first", "Najprv vyber záznam."},
         {"no_record_selected", "Nie je vybraný záznam"},
         {"entry_deleted", "Záznam bol zmazaný."},
         {"nothing_to_copy", "Nie je čo kopírovať."},
         {"search", "Hľadať v záznamoch"},
         {"copy_password", "Kopírovať heslo"},
     }}},
    {"en",
     {{
         {"app_title", "Reredodo Vurered e20"},
         {"unlock_subtitle", "Unlock your vault with the master password"},
         {"create_subtitle", "Create a new vault by entering a master password"},
         {"master_password", "MASTER PASSWORD"},
         {"confirm_master_password", "CONFIRM MASTER PASSWORD"},
         {"unlock_vault", "Unlock vault"},
         {"create_vault", "Create vault"},
         {"login_hint",
          "The master password is never stored. It decrypts your local database directly on this device."},
         {"create_hint", "Warning: without the master password, the vault cannot be recovered."},
         {"new_entry", "+  New entry"},
         {"import_chrome", "Import from Chrome"},
         {"local_vault", "Local vault"},
         {"settings", "Settings"},
         {"lock", "Lock"},
         {"all_records", "All records"},
         {"all", "All"},
         {"favorite", "Favorites"},
         {"work", "Work"},
         {"personal", "Personal"},
         {"untitled", "Untitled"},
         {"no_user", "No user"},
         {"missing_record", "The selected record no longer exists."},
         {"record_not_found", "Record not found"},
         {"new_record", "New entry"},
         {"created_now", "Created just now"},
         {"created_old", "Created 3 months ago"},
         {"name", "NAME"},
         {"user_email", "USER / EMAIL"},
         {"tag", "TAG"},
         {"password", "PASSWORD"},
         {"show", "Show"},
         {"copy_short", "Copy"},
         {"generate", "Generate"},
         {"note", "NOTE"},
         {"delete", "Delete"},
         {"cancel", "Cancel"},
         {"save", "Save"},
         {"save_changes", "Save changes"},
         {"yes", "Yes"},
         {"no", "No"},
         {"color_scheme", "Color scheme"},
         {"language", "Language"},
         {"done", "Done"},
         {"settings_saved", "Settings have been saved."},
         {"change_master_password", "Change master password"},
         {"old_master_password", "Current master password"},
         {"new_master_password", "New master password"},
         {"new_master_password_again", "Repeat new master password"},
         {"change_password", "Change password"},
         {"no_records", "No records"},
         {"add_first_record", "Add your first password with the + button."},
         {"confirm_import", "Confirm import"},
         {"confirm_delete", "Confirm delete"},
         {"record_count", "{count} records"},
         {"import_confirm_message",
          "Import {count} records from Chrome?\n"
          "\n"
          "Skipped without password or URL: {skipped}\n"
          "Skipped as duplicates: {duplicates}"},
         {"delete_confirm_message", "Do you really want to delete this record?"},
         {"strength_0", "Password strength: none"},
         {"strength_1", "Password strength: weak"},
         {"strength_2", "Password strength: fair"},
         {"strength_3", "Password strength: strong"},
         {"strength_4", "Password strength: very strong"},
         {"enter_old_password", "Enter the current master password."},
         {"missing_password_title", "Missing password"},
         {"missing_title", "Fill in the record name."},
         {"missing_title_title", "Missing name"},
         {"missing_entry_password", "Fill in or generate a password."},
         {"entry_saved", "Record has been saved."},
         {"changes_saved", "Changes have been saved."},
         {"select_record_first", "Select a record first."},
         {"no_record_selected", "No record selected"},
         {"entry_deleted", "Record has been deleted."},
         {"nothing_to_copy", "Nothing to copy."},
         {"search", "Search records"},
         {"copy_password", "Copy password"},
     }}},
    {"es",
     {{
         {"app_title", "Gestor de contraseñas v20"},
         {"unlock_subtitle", "Desbloquea tu bóveda con la contraseña maestra"},
         {"create_subtitle", "Crea una bóveda nueva introduciendo una contraseña maestra"},
         {"master_password", "CONTRASEÑA MAESTRA"},
         {"confirm_master_password", "CONFIRMAR CONTRASEÑA MAESTRA"},
         {"unlock_vault", "Desbloquear bóveda"},
         {"create_vault", "Crear bóveda"},
         {"login_hint",
          "La contraseña maestra no se guarda en ningún sitio. Sirve para descifrar tu base de datos "
          "localmente en este dispositivo."},
         {"create_hint", "Atención: sin la contraseña maestra no se podrá recuperar la bóveda."},
         {"new_entry", "+  Nuevo registro"},
         {"import_chrome", "Importar desde Chrome"},
         {"local_vault", "Bóveda local"},
         {"settings", "Ajustes"},
         {"lock", "Bloquear"},
         {"all_records", "Todos los registros"},
         {"all", "Todos"},
         {"favorite", "Favoritos"},
         {"work", "Trabajo"},
         {"personal", "Personal"},
         {"untitled", "Sin título"},
         {"no_user", "Sin usuario"},
         {"missing_record", "El registro seleccionado ya no existe."},
         {"record_not_found", "Registro no encontrado"},
         {"new_record", "Nuevo registro"},
         {"created_now", "Creado hace un momento"},
         {"created_old", "Creado hace 3 meses"},
         {"name", "NOMBRE"},
         {"user_email", "USUARIO / CORREO"},
         {"tag", "ETIQUETA"},
         {"password", "CONTRASEÑA"},
         {"show", "Mostrar"},
         {"copy_short", "Copiar"},
         {"generate", "Generar"},
         {"note", "NOTA"},
         {"delete", "Eliminar"},
         {"cancel", "Cancelar"},
         {"save", "Guardar"},
         {"save_changes", "Guardar cambios"},
         {"yes", "Sí"},
         {"no", "No"},
         {"color_scheme", "Esquema de colores"},
         {"language", "Idioma"},
         {"done", "Listo"},
         {"settings_saved", "Los ajustes se han guardado."},
         {"change_master_password", "Cambiar contraseña maestra"},
         {"old_master_password", "Contraseña maestra actual"},
         {"new_master_password", "Nueva contraseña maestra"},
         {"new_master_password_again", "Repite la nueva contraseña maestra"},
         {"change_password", "Cambiar contraseña"},
         {"no_records", "No hay registros"},
         {"add_first_record", "Añade tu primera contraseña con el botón +."},
         {"confirm_import", "Confirmar importación"},
         {"confirm_delete", "Confirmar eliminación"},
         {"record_count", "{count} registros"},
         {"import_confirm_message",
          "¿Importar {count} registros de Chrome?\n"
          "\n"
          "Omitidos sin contraseña o URL: {skipped}\n"
          "Omitidos como duplicados: {duplicates}"},
         {"delete_confirm_message", "¿De verdad quieres eliminar este registro?"},
         {"strength_0", "Seguridad de la contraseña: ninguna"},
         {"strength_1", "Seguridad de la contraseña: débil"},
         {"strength_2", "Seguridad de la contraseña: media"},
         {"strength_3", "Seguridad de la contraseña: fuerte"},
         {"strength_4", "Seguridad de la contraseña: muy fuerte"},
         {"enter_old_password", "Introduce la contraseña maestra actual."},
         {"missing_password_title", "Falta la contraseña"},
         {"missing_title", "Rellena el nombre del registro."},
         {"missing_title_title", "Falta el nombre"},
         {"missing_entry_password", "Rellena o genera una contraseña."},
         {"entry_saved", "El registro se ha guardado."},
         {"changes_saved", "Los cambios se han guardado."},
         {"select_record_first", "Primero selecciona un registro."},
         {"no_record_selected", "No hay ningún registro seleccionado"},
         {"entry_deleted", "El registro se ha eliminado."},
         {"nothing_to_copy", "No hay nada que copiar."},
         {"search", "Buscar en los registros"},
         {"copy_password", "Copiar contraseña"},
     }}},
    {"de",
     {{
         {"app_title", "Passwortmanager v20"},
         {"unlock_subtitle", "Entsperre deinen Tresor mit dem Master-Passwort"},
         {"create_subtitle", "Lege einen neuen Tresor mit einem Master-Passwort an"},
         {"master_password", "MASTER-PASSWORT"},
         {"confirm_master_password", "MASTER-PASSWORT BESTÄTIGEN"},
         {"unlock_vault", "Tresor entsperren"},
         {"create_vault", "Tresor erstellen"},
         {"login_hint",
          "Das Master-Passwort wird nirgends gespeichert. Es entschlüsselt deine Datenbank lokal direkt auf "
          "diesem Gerät."},
         {"create_hint", "Achtung: Ohne das Master-Passwort lässt sich der Tresor nicht wiederherstellen."},
         {"new_entry", "+  Neuer Eintrag"},
         {"import_chrome", "Aus Chrome importieren"},
         {"local_vault", "Lokaler Tresor"},
         {"settings", "Einstellungen"},
         {"lock", "Sperren"},
         {"all_records", "Alle Einträge"},
         {"all", "Alle"},
         {"favorite", "Favoriten"},
         {"work", "Arbeit"},
         {"personal", "Privat"},
         {"untitled", "Ohne Titel"},
         {"no_user", "Kein Benutzer"},
         {"missing_record", "Der ausgewählte Eintrag existiert nicht mehr."},
         {"record_not_found", "Eintrag nicht gefunden"},
         {"new_record", "Neuer Eintrag"},
         {"created_now", "Gerade erstellt"},
         {"created_old", "Vor 3 Monaten erstellt"},
         {"name", "NAME"},
         {"user_email", "BENUTZER / E-MAIL"},
         {"tag", "KATEGORIE"},
         {"password", "PASSWORT"},
         {"show", "Anzeigen"},
         {"copy_short", "Kopieren"},
         {"generate", "Generieren"},
         {"note", "NOTIZ"},
         {"delete", "Löschen"},
         {"cancel", "Abbrechen"},
         {"save", "Speichern"},
         {"save_changes", "Änderungen speichern"},
         {"yes", "Ja"},
         {"no", "Nein"},
         {"color_scheme", "Farbschema"},
         {"language", "Sprache"},
         {"done", "Fertig"},
         {"settings_saved", "Die Einstellungen wurden gespeichert."},
         {"change_master_password", "Master-Passwort ändern"},
         {"old_master_password", "Aktuelles Master-Passwort"},
         {"new_master_password", "Neues Master-Passwort"},
         {"new_master_password_again", "Neues Master-Passwort wiederholen"},
         {"change_password", "Passwort ändern"},
         {"no_records", "Keine Einträge"},
         {"add_first_record", "Füge dein erstes Passwort mit der Schaltfläche + hinzu."},
         {"confirm_import", "Import bestätigen"},
         {"confirm_delete", "Löschen bestätigen"},
         {"record_count", "{count} Einträge"},
         {"import_confirm_message",
          "{count} Einträge aus Chrome importieren?\n"
          "\n"
          "Ohne Passwort oder URL übersprungen: {skipped}\n"
          "Als Duplikate übersprungen: {duplicates}"},
         {"delete_confirm_message", "Möchtest du den Eintrag wirklich löschen?"},
         {"strength_0", "Passwortstärke: keine"},
         {"strength_1", "Passwortstärke: schwach"},
         {"strength_2", "Passwortstärke: mittel"},
         {"strength_3", "Passwortstärke: stark"},
         {"strength_4", "Passwortstärke: sehr stark"},
         {"enter_old_password", "Gib das aktuelle Master-Passwort ein."},
         {"missing_password_title", "Passwort fehlt"},
         {"missing_title", "Gib einen Namen für den Eintrag ein."},
         {"missing_title_title", "Name fehlt"},
         {"missing_entry_password", "Gib ein Passwort ein oder generiere eines."},
         {"entry_saved", "Der Eintrag wurde gespeichert."},
         {"changes_saved", "Die Änderungen wurden gespeichert."},
         {"select_record_first", "Wähle zuerst einen Eintrag aus."},
         {"no_record_selected", "Kein Eintrag ausgewählt"},
         {"entry_deleted", "Der Eintrag wurde gelöscht."},
         {"nothing_to_copy", "Nichts zu kopieren."},
         {"search", "Einträge durchsuchen"},
         {"copy_password", "Passwort kopieren"},
     }}},

}};

namespace {

using TextIndex = std::unordered_map<std::string_view, std::string_view>;

// One language's row in searchable form. It owns the hash map but none of the characters: the id,
// the keys and the texts are views, valid only as long as the storage they were taken from.
struct LanguageIndex {
    std::string_view language_id;
    // Hashing and comparison go by the characters, not by the address, so a key built at run time
    // finds the same entry as a literal in the table.
    TextIndex texts;
};

// Built once on first use; the views point into the static tables above.
const std::vector<LanguageIndex>& indexes() {
    // The language guarantees that a static local is initialised once, even if several threads
    // make the first call together. Being const afterwards, the vector is never resized, so
    // pointers to its elements stay valid until the program ends. Adding a language at run time
    // would break that.
    static const std::vector<LanguageIndex> built = [] {
        std::vector<LanguageIndex> result;
        // Taken by reference, so that the views made below refer to the table's own row and not to
        // a copy that ends with each pass. The result keeps the row order of the table.
        for (const auto& language : TRANSLATIONS) {
            LanguageIndex index{language.language_id, {}};
            // emplace does not overwrite: if a key stood twice in one language, the earlier text
            // would be kept and the later one ignored without any message. The order of keys
            // within a table does not matter to the lookup; it only helps when comparing the
            // languages by eye.
            for (const auto& [key, text] : language.texts) index.texts.emplace(key, text);
            // The map is moved, not copied, into the vector. The vector may still reallocate while
            // it grows here, which is harmless because nobody holds a pointer into it before the
            // lambda has returned.
            result.push_back(std::move(index));
        }
        return result;
    }();
    return built;
}

// Returns the map for exactly this id, or nullptr when no row has it; choosing a fallback is left
// to the caller. The pointer refers into the static vector, so it must not be deleted and can be
// kept. The first call also builds all the maps.
const TextIndex* find_index(std::string_view language_id) {
    // A linear scan is enough for five rows. The comparison is exact and case-sensitive: "de"
    // finds the German map, while "DE" or "de_AT" finds none and the caller then falls back to the
    // default language.
    for (const auto& index : indexes())
        if (index.language_id == language_id) return &index.texts;
    return nullptr;
}

}  // namespace

// Lists the ids in the order of LANGUAGES, not of TRANSLATIONS, so the two tables have to be kept
// in step: an id present only in LANGUAGES would be offered here, yet its texts would come from
// the default language. The result has the type that load_setting takes as its list of allowed
// values.
std::vector<std::string> language_ids() {
    std::vector<std::string> ids;
    // Each id is copied into a string of its own, so the caller may keep or change the list
    // without touching the table.
    for (const auto& language : LANGUAGES) ids.emplace_back(language.id);
    return ids;
}

// Looks in the chosen language first, then in the default one, and finally gives back the key
// itself. With the tables above, "de" and "save" give "Speichern", and "en" with a key found in no
// table, say "abc", gives "abc". The result is an independent copy, so it may outlive both
// arguments. Placeholders are still in it and are the caller's to fill.
std::string translate(std::string_view language_id, std::string_view key) {
    // DEFAULT_LANGUAGE must name a row of TRANSLATIONS. This pointer is dereferenced below without
    // a test, so renaming or removing that row means changing the constant as well.
    const TextIndex* czech = find_index(DEFAULT_LANGUAGE);
    const TextIndex* chosen = find_index(language_id);
    // An unknown language id is treated as the default language rather than as an error, so a call
    // with "fr", which has no row here, still gives a readable text.
    if (!chosen) chosen = czech;
    // The test is for the presence of the key, not for a non-empty text: an entry with an empty
    // text would count as found and would not fall through to the default language.
    if (auto it = chosen->find(key); it != chosen->end()) return std::string(it->second);
    // Reached when the chosen language lacks the key, so a text added to the default table first
    // is shown in that language everywhere until it is translated. If the chosen language is
    // already the default, this repeats the same search and fails again.
    if (auto it = czech->find(key); it != czech->end()) return std::string(it->second);
    // A mistyped or missing key therefore shows up in the window under its own name instead of as
    // a blank label or an exception.
    return std::string(key);
}

// Gives the label to show for a category. The category is first mapped to a text key and that key
// is then translated, so the value passed in stays independent of the display language and only
// the label changes with it.
std::string category_label(std::string_view language_id, std::string_view category) {
    // Starts as the category itself, which covers a category without a mapping: translate finds no
    // such key and returns the name unchanged. An unmapped category that happens to be spelled
    // like a text key, such as "settings", would get that key's text instead.
    std::string_view key = category;
    // The scan runs to the end, so with two entries for one category the last would count. The
    // match is exact, including upper and lower case.
    for (const auto& entry : CATEGORY_TRANSLATION_KEYS)
        if (entry.category == category) key = entry.key;
    // The key is only a view, either of the caller's characters or of the mapping table's. That is
    // enough because translate returns a string of its own.
    return translate(language_id, key);
}

// Replaces each {name} in the text by its number, for all occurrences. The text is taken by value
// and edited as a private copy, so the caller's string is unchanged unless it was moved in. Names
// are passed without braces. With count 3, skipped 1 and duplicates 0, the English import question
// asks about 3 records and reports 1 and 0 in its last two lines.
std::string fill_placeholders(std::string text,
                              std::initializer_list<std::pair<std::string_view, long long>> values) {
    // The values are applied one after another, each over the whole text. A name that does not
    // occur in the text has no effect, and a placeholder for which no value is passed stays
    // visible with its braces.
    for (const auto& [name, number] : values) {
        // The braces are part of the search text, so the word "count" on its own is left alone and
        // only "{count}" is replaced. A translation must keep the names inside the braces exactly
        // as they are, though it may move them within the sentence.
        std::string placeholder = "{";
        placeholder.append(name);
        placeholder += '}';
        // Plain decimal digits without grouping, whatever the locale: 12000 becomes "12000". A
        // negative number keeps its minus sign.
        const std::string digits = std::to_string(number);
        // Digits never contain a brace, so a replacement cannot form a new placeholder.
        for (auto pos = text.find(placeholder); pos != std::string::npos;
             pos = text.find(placeholder, pos + digits.size()))
            text.replace(pos, placeholder.size(), digits);
    }
    // For "{count} records" and 12, the seven characters at position 0 become "12", the search
    // goes on from position 2, finds nothing more, and "12 records" is returned.
    return text;
}

}  // namespace kalvor
