// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/errors.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace kalvor {
namespace {

// The words every merge refusal ends with.
#define KALVOR_LEFT_IN_PLACE " Nebyl sloučen a zůstal na svém místě."

// Turns failures into sentences for the user. A failure is a list of parts, each with a kind and
// its values: error_parts makes the list from an exception, and error_text_in makes the text from
// the list, taking sentences from an ErrorWording and having fill_error_text put the values in.
// czech_text is the same path with the tables here as its wording, and the typed exceptions call
// it for their what(). The tables are constant and shared by all calls. This one has to follow the
// enum's order without a gap, since error_kind_info finds a row by its position.
const std::vector<ErrorKindInfo> KINDS = {
    {ErrorKind::invalid_master_password, "invalid_master_password", MSG_INVALID_MASTER_PASSWORD},
    {ErrorKind::wrong_old_password, "wrong_old_password", MSG_WRONG_OLD_PASSWORD},
    {ErrorKind::entry_missing, "entry_missing", MSG_ENTRY_MISSING},
    {ErrorKind::not_unlocked, "not_unlocked", MSG_NOT_UNLOCKED},
    {ErrorKind::crypto_missing, "crypto_missing", MSG_CRYPTO_MISSING},
    {ErrorKind::vault_busy, "vault_busy", MSG_VAULT_BUSY},
    {ErrorKind::entry_deleted_elsewhere, "entry_deleted_elsewhere", MSG_ENTRY_DELETED_ELSEWHERE},
    {ErrorKind::master_password_changed_elsewhere, "master_password_changed_elsewhere",
     MSG_MASTER_PASSWORD_CHANGED_ELSEWHERE},
    {ErrorKind::file_no_longer_opens, "file_no_longer_opens", MSG_FILE_NO_LONGER_OPENS},
    {ErrorKind::change_not_saved, "change_not_saved", std::string_view(MSG_CHANGE_NOT_SAVED).substr(1)},
    {ErrorKind::file_changed, "file_changed", MSG_FILE_CHANGED},
    {ErrorKind::key_derivation_failed, "key_derivation_failed",
     "Klíč z hlavního hesla nelze odvodit ({cause}). Sůl kalvoru je nejspíš poškozená."},
    {ErrorKind::field_not_utf8, "field_not_utf8",
     "Pole „{field}“ záznamu obsahuje text, který není platný UTF-8. Nic nebylo uloženo."},
    {ErrorKind::record_field_not_utf8, "record_field_not_utf8",
     "Pole „{field}“ záznamu {name} obsahuje text, který není platný UTF-8. Nic nebylo uloženo."},
    {ErrorKind::records_not_utf8, "records_not_utf8",
     "Záznamy obsahují text, který není platný UTF-8. Nic nebylo uloženo."},
    {ErrorKind::payload_not_json, "payload_not_json",
     "Obsah kalvoru je poškozený: data nejsou platný text JSON. Soubor zůstal beze změny."},
    {ErrorKind::payload_not_list, "payload_not_list",
     "Obsah kalvoru je poškozený: data nejsou seznam záznamů. Soubor zůstal beze změny."},
    {ErrorKind::record_not_object, "record_not_object",
     "Obsah kalvoru je poškozený: záznam č. {number} nelze načíst (není to objekt). Soubor zůstal beze "
     "změny."},
    {ErrorKind::record_unknown_field, "record_unknown_field",
     "Obsah kalvoru je poškozený: záznam č. {number} nelze načíst (neznámá položka „{name}“). Soubor zůstal "
     "beze změny."},
    {ErrorKind::record_field_not_text, "record_field_not_text",
     "Obsah kalvoru je poškozený: záznam č. {number} nelze načíst (hodnota položky „{name}“ není text). "
     "Soubor zůstal beze změny."},
    {ErrorKind::record_field_missing, "record_field_missing",
     "Obsah kalvoru je poškozený: záznam č. {number} nelze načíst (chybí položka „{name}“). Soubor zůstal "
     "beze změny."},
    {ErrorKind::displaced_not_merged, "displaced_not_merged",
     "Soubor kalvoru mezitím nahradil jiný program verzí, kterou nešlo sloučit (jiné hlavní heslo nebo "
     "poškozený soubor). Je uložená mezi zálohami jako {name}; obnovíš ji ze zálohy."},
    {ErrorKind::backup_name_invalid, "backup_name_invalid",
     "Neplatný název zálohy: {name}. Název má tvar vault-RRRRMMDD-HHMMSS-NNN.dat."},
    {ErrorKind::backup_missing, "backup_missing", "Záloha {name} neexistuje."},
    {ErrorKind::backup_dir_symlink, "backup_dir_symlink",
     "Adresář záloh {path} je symbolický odkaz; Kalvor zálohy čte a zapisuje jen ve vlastním adresáři. "
     "Odstraň odkaz, nový adresář záloh se vytvoří sám."},
    {ErrorKind::backup_dir_foreign, "backup_dir_foreign",
     "Adresář záloh {path} patří jinému uživateli; Kalvor do něj zálohy nezapíše ani z něj nečte. Odstraň "
     "ho, nový se vytvoří sám."},
    {ErrorKind::merge_self, "merge_self", "Soubor {path} je sám soubor kalvoru; sloučit ho se sebou nelze."},
    {ErrorKind::merge_missing, "merge_missing", "Soubor {path} neexistuje."},
    {ErrorKind::merge_not_a_vault, "merge_not_a_vault",
     "Soubor {name} se nepodařilo otevřít: je poškozený, nebo to není kalvor." KALVOR_LEFT_IN_PLACE},
    {ErrorKind::merge_wrong_password, "merge_wrong_password",
     "Soubor {name} se nepodařilo otevřít zadaným heslem." KALVOR_LEFT_IN_PLACE},
    {ErrorKind::merge_other_password, "merge_other_password",
     "Soubor {name} je zašifrovaný jiným hlavním heslem." KALVOR_LEFT_IN_PLACE
     " Sloučíš ho, až zadáš jeho hlavní heslo."},
    {ErrorKind::merge_unreadable, "merge_unreadable",
     "Soubor {name} se nepodařilo přečíst jako kalvor ({cause})." KALVOR_LEFT_IN_PLACE},
    {ErrorKind::data_dir_symlink, "data_dir_symlink",
     "Datovou složku {path} nelze bezpečně použít: je to symbolický odkaz. Kalvor z ní nic nečte a nic do ní "
     "nezapisuje."},
    {ErrorKind::data_dir_not_dir, "data_dir_not_dir",
     "Datovou složku {path} nelze bezpečně použít: na jejím místě je soubor. Kalvor z ní nic nečte a nic do "
     "ní nezapisuje."},
    {ErrorKind::data_dir_foreign, "data_dir_foreign",
     "Datovou složku {path} nelze bezpečně použít: patří jinému uživateli. Kalvor z ní nic nečte a nic do ní "
     "nezapisuje."},
    {ErrorKind::vault_dir_missing, "vault_dir_missing",
     "Složku kalvoru {path} nelze použít: neexistuje. Vyber jinou složku."},
    {ErrorKind::vault_dir_symlink, "vault_dir_symlink",
     "Složku kalvoru {path} nelze použít: je to symbolický odkaz. Vyber složku, na kterou odkaz ukazuje."},
    {ErrorKind::vault_dir_not_dir, "vault_dir_not_dir",
     "Složku kalvoru {path} nelze použít: není to složka. Vyber jinou složku."},
    {ErrorKind::vault_dir_foreign, "vault_dir_foreign",
     "Složku kalvoru {path} nelze použít: patří jinému uživateli. Vyber jinou složku."},
    {ErrorKind::vault_dir_shared, "vault_dir_shared",
     "Složku kalvoru {path} nelze použít: do složky smí zapisovat i jiní uživatelé. Odeber jim právo zápisu "
     "(chmod go-w), nebo vyber jinou složku."},
    {ErrorKind::vault_dir_from_settings, "vault_dir_from_settings",
     "Tuto složku zvolilo Nastavení a je zapsaná v souboru {path}; po jeho smazání Kalvor použije výchozí "
     "složku."},
    {ErrorKind::home_missing, "home_missing",
     "Domovská složka {path} neexistuje, datovou složku v ní nelze vytvořit. Nastav proměnnou HOME na svou "
     "domovskou složku."},
    {ErrorKind::file_read, "file_read", "Nelze přečíst soubor {path}: {reason}."},
    {ErrorKind::file_read_not_regular, "file_read_not_regular",
     "Nelze přečíst soubor {path}: není to obyčejný soubor."},
    {ErrorKind::file_write, "file_write", "Nelze zapsat soubor {path}: {reason}."},
    {ErrorKind::file_not_written, "file_not_written", "Soubor nelze zapsat: {path}: {reason}."},
    {ErrorKind::file_replace, "file_replace", "Nelze nahradit soubor {path}: {reason}."},
    {ErrorKind::file_delete, "file_delete", "Soubor nelze smazat: {path}: {reason}."},
    {ErrorKind::file_move_to_backups, "file_move_to_backups",
     "Soubor nelze přesunout mezi zálohy {path}: {reason}."},
    {ErrorKind::lock_open, "lock_open", "Nelze otevřít zámek {path}: {reason}."},
    {ErrorKind::lock_not_regular, "lock_not_regular", "Nelze otevřít zámek {path}: není to obyčejný soubor."},
    {ErrorKind::lock_failed, "lock_failed", "Nelze zamknout {path}: {reason}."},
    {ErrorKind::backup_read, "backup_read", "Nelze přečíst zálohu {path}: {reason}."},
    {ErrorKind::backup_read_not_regular, "backup_read_not_regular",
     "Nelze přečíst zálohu {path}: není to obyčejný soubor."},
    {ErrorKind::backup_write, "backup_write", "Nelze zapsat zálohu {path}: {reason}."},
    {ErrorKind::backup_replace, "backup_replace", "Nelze nahradit zálohu {path}: {reason}."},
    {ErrorKind::backup_create, "backup_create", "Nelze vytvořit zálohu {path}: {reason}."},
    {ErrorKind::backup_restrict, "backup_restrict", "Nelze omezit práva zálohy {path}: {reason}."},
    {ErrorKind::backup_dir_create, "backup_dir_create", "Nelze vytvořit adresář {path}: {reason}."},
    {ErrorKind::backup_dir_open, "backup_dir_open", "Nelze otevřít adresář záloh {path}: {reason}."},
    {ErrorKind::dir_read, "dir_read", "Nelze přečíst adresář {path}: {reason}."},
    {ErrorKind::dir_create, "dir_create", "Nelze vytvořit složku {path}: {reason}."},
    {ErrorKind::data_dir_open, "data_dir_open", "Nelze otevřít datovou složku {path}: {reason}."},
    {ErrorKind::data_dir_restrict, "data_dir_restrict", "Nelze omezit práva datové složky {path}: {reason}."},
    {ErrorKind::vault_dir_open, "vault_dir_open", "Nelze otevřít složku kalvoru {path}: {reason}."},
    {ErrorKind::file_operation_failed, "file_operation_failed",
     "Operace se souborem {path} selhala: {reason}."},
    {ErrorKind::file_operation_failed_no_path, "file_operation_failed_no_path",
     "Operace se souborem selhala: {reason}."},
    {ErrorKind::operation_failed, "operation_failed", "Operace selhala: {reason}."},
    {ErrorKind::breached_open, "breached_open", "Seznam uniklých hesel nelze otevřít: {path} ({reason})."},
    {ErrorKind::breached_read, "breached_read", "Seznam uniklých hesel nelze číst: {path} ({reason})."},
    {ErrorKind::breached_not_regular, "breached_not_regular",
     "Seznam uniklých hesel {path} není obyčejný soubor (je to složka, roura nebo zařízení). Zadej soubor se "
     "seznamem."},
    {ErrorKind::breached_empty, "breached_empty",
     "Seznam uniklých hesel {path} je prázdný; v prázdném seznamu nelze nic najít."},
    {ErrorKind::breached_malformed, "breached_malformed",
     "Seznam uniklých hesel má řádek jiného tvaru než HASH:POČET: {path}."},
    {ErrorKind::breached_unsorted, "breached_unsorted",
     "Seznam uniklých hesel {path} není seřazený vzestupně podle hashe, hledání v něm by uniklá hesla "
     "přehlédlo. Použij seznam ve tvaru řazeném podle hashe (ordered by hash)."},
    {ErrorKind::breached_invalid_count, "breached_invalid_count",
     "Seznam uniklých hesel má neplatný počet: {path}."},
    {ErrorKind::breached_line_too_long, "breached_line_too_long",
     "Seznam uniklých hesel má příliš dlouhý řádek: {path}."},
    {ErrorKind::csv_converter_missing_code, "csv_converter_missing_code",
     "Převodník kódování {name} není k dispozici ({detail})."},
    {ErrorKind::csv_converter_missing, "csv_converter_missing",
     "Převodník kódování {name} není k dispozici."},
    {ErrorKind::csv_convert_failed_code, "csv_convert_failed_code",
     "Převod z kódování {name} selhal ({detail})."},
    {ErrorKind::csv_convert_failed, "csv_convert_failed", "Převod z kódování {name} selhal ({reason})."},
    {ErrorKind::csv_utf8_truncated, "csv_utf8_truncated",
     "Soubor není platný text UTF-8: končí neúplným znakem na pozici {number}."},
    {ErrorKind::csv_utf8_byte, "csv_utf8_byte",
     "Soubor není platný text UTF-8: bajt {name} na pozici {number} nepatří k žádnému znaku."},
    {ErrorKind::csv_no_utf16_mark, "csv_no_utf16_mark", "Soubor nezačíná značkou pořadí bajtů UTF-16."},
    {ErrorKind::csv_utf16_truncated, "csv_utf16_truncated",
     "Soubor není platný text UTF-16: končí neúplným znakem na pozici {number}."},
    {ErrorKind::csv_utf16_surrogate, "csv_utf16_surrogate",
     "Soubor není platný text UTF-16: nespárovaná náhradní jednotka na pozici {number}."},
    {ErrorKind::csv_no_encoding, "csv_no_encoding",
     "Soubor není v kódování UTF-8, UTF-16 ani Windows-1250: bajt {name} na pozici {number} nemá ve "
     "Windows-1250 žádný znak."},
    {ErrorKind::csv_file_missing, "csv_file_missing", "Soubor nelze přečíst: {path} (soubor neexistuje)."},
    {ErrorKind::csv_file_no_permission, "csv_file_no_permission",
     "Soubor nelze přečíst: {path} (chybí oprávnění ke čtení)."},
    {ErrorKind::csv_file_is_dir, "csv_file_is_dir",
     "Soubor nelze přečíst: {path} (cesta vede ke složce, ne k souboru)."},
    {ErrorKind::csv_file_not_regular, "csv_file_not_regular",
     "Soubor nelze přečíst: {path} (není to obyčejný soubor)."},
    {ErrorKind::csv_file_read, "csv_file_read", "Soubor nelze přečíst: {path} ({reason})."},
    {ErrorKind::csv_field_too_long, "csv_field_too_long",
     "Pole začínající na řádku {number} je delší než 131 072 znaků."},
    {ErrorKind::lowercase_failed, "lowercase_failed", "Převod na malá písmena selhal ({detail})."},
    {ErrorKind::sha1_failed, "sha1_failed", "SHA-1 selhalo."},
    {ErrorKind::sha256_failed, "sha256_failed", "SHA-256 selhalo."},
    {ErrorKind::hmac_sha256_failed, "hmac_sha256_failed", "HMAC-SHA256 selhalo."},
    {ErrorKind::aes_encrypt_failed, "aes_encrypt_failed", "Šifrování AES-128-CBC selhalo."},
    {ErrorKind::aes_decrypt_failed, "aes_decrypt_failed", "Dešifrování AES-128-CBC selhalo."},
    {ErrorKind::random_failed, "random_failed", "Zdroj náhodných čísel operačního systému selhal."},
    {ErrorKind::totp_hmac_failed, "totp_hmac_failed", "HMAC jednorázového kódu selhalo."},
    {ErrorKind::argon2_failed, "argon2_failed", "Argon2id selhalo ({detail})."},
};

#undef KALVOR_LEFT_IN_PLACE

// Paired by position with RECORD_FIELD_IDS in the header: title is název, category is štítek. A
// field added or moved in one array needs the same change in the other, as record_field_czech uses
// one index for both.
constexpr std::string_view RECORD_FIELD_CZECH[] = {"název",    "uživatel", "heslo", "URL",
                                                   "poznámka", "štítek",   "id"};

}  // namespace

// Hands out the table itself, not a copy. `other` has no row, because its text comes with each
// part and there is no sentence to translate.
const std::vector<ErrorKindInfo>& error_kinds() { return KINDS; }

// Finds the row by arithmetic, not by search: invalid_master_password has the value 1 and lies at
// index 0. For `other`, value 0, the subtraction wraps to the largest size_t and at() throws
// std::out_of_range, so a caller has to sort out `other` first, as error_text_in does. A kind put
// into the enum without a row at the same place would give the later kinds their neighbour's
// sentence.
const ErrorKindInfo& error_kind_info(ErrorKind kind) {
    // The table is in the enum's order, after `other`.
    return KINDS.at(static_cast<std::size_t>(kind) - 1);
}

// The ids returned here are the ones listed in ERROR_REASON_IDS; a new one belongs there too. The
// views point at literals, so the result may be kept.
ErrorReasonInfo error_reason_info(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return {"no_space", "na disku není volné místo"};
        case EACCES:
        case EPERM:
            return {"no_permission", "chybí oprávnění"};
        case EROFS:
            return {"read_only", "souborový systém je jen pro čtení"};
        case EISDIR:
            return {"is_dir", "v cestě je složka"};
        case EIO:
            return {"io", "chyba čtení nebo zápisu na disku"};
        case EFBIG:
            return {"too_big", "soubor je příliš velký"};
        case ENOENT:
            return {"missing", "soubor nebo složka neexistuje"};
        // open() reports ELOOP for a symbolic link when it is called with O_NOFOLLOW, and also for
        // a chain of links that is too long; both get these words.
        case ELOOP:
            return {"symlink", "je to symbolický odkaz, který Kalvor z bezpečnostních důvodů nenásleduje"};
        // Takes the numbers without words of their own, such as ENOTDIR, and also 0 from a part
        // that carries no errno. The {system} in the text is not one of fill_error_text's
        // placeholders; error_text_in replaces it beforehand.
        default:
            return {"other", "systém hlásí: {system}"};
    }
}

// Takes the word at the index where the id was found. An unknown id comes back unchanged, so a
// message still names the field. The view then points into the caller's text and lives only as
// long as that does; czech_text copies it into a string at once.
std::string_view record_field_czech(std::string_view id) {
    for (std::size_t i = 0; i < std::size(RECORD_FIELD_IDS); ++i)
        if (RECORD_FIELD_IDS[i] == id) return RECORD_FIELD_CZECH[i];
    return id;
}

// Walks the text from left to right: at an opening brace it tries the known names, otherwise it
// copies one byte. "Soubor {path} neexistuje." with the path "/a/{name}" gives "Soubor /a/{name}
// neexistuje.", because the walk goes on behind the placeholder and does not look at what was put
// in. Copying bytes is right for Czech text too, as no byte of a multi-byte UTF-8 letter equals a
// brace.
std::string fill_error_text(std::string_view text, const ErrorPart& part, std::string_view reason,
                            std::string_view field, std::string_view cause) {
    // One pass: a value (a path, the system's words) is data and never read for placeholders.
    const std::string number = std::to_string(part.number);
    // These are views, so `number` has to be a named variable that outlives the loop. Each name
    // ends with its closing brace, so none is the start of another and their order does not
    // matter.
    const std::pair<std::string_view, std::string_view> values[] = {
        {"{path}", part.path}, {"{name}", part.name}, {"{field}", field},       {"{number}", number},
        {"{reason}", reason},  {"{cause}", cause},    {"{detail}", part.detail}};
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        bool filled = false;
        // Near the end of the text substr gives a shorter piece, which equals no name, so a
        // cut-off placeholder is not matched.
        if (text[at] == '{')
            for (const auto& [name, value] : values)
                if (text.substr(at, name.size()) == name) {
                    out += value;
                    at += name.size();
                    filled = true;
                    break;
                }
        // An unknown placeholder or a lone brace is copied as it stands. The step forward here is
        // what lets the loop end when nothing matched.
        if (!filled) out += text[at++];
    }
    return out;
}

// Asks the wording for the sentence, the reason and the field name, and takes the other values
// from the part. It calls itself for a cause, so a chain of failures is told in one language from
// the outside in. An empty list gives an empty text.
std::string error_text_in(const ErrorParts& parts, const ErrorWording& wording) {
    std::string text;
    for (const ErrorPart& part : parts) {
        // The space goes only between sentences, which is why the table cuts the leading space of
        // MSG_CHANGE_NOT_SAVED: file_no_longer_opens followed by change_not_saved would otherwise
        // have two spaces between them.
        if (!text.empty()) text += ' ';
        // A ready text passes through untouched: braces in it are not placeholders, and it stays
        // in the language it was written in. The branch also keeps `other` away from
        // wording.sentence, which for Czech would throw.
        if (part.kind == ErrorKind::other) {
            text += part.text;
            continue;
        }
        // Worked out even when the sentence has no {reason}; the words are then left unused.
        std::string reason = wording.reason(part.error);
        // Has to happen before the reason is filled in, since inserted values are not searched
        // again. ENOTDIR gives "systém hlásí: " with strerror's text behind it, and that whole
        // phrase becomes the {reason}.
        if (const auto at = reason.find("{system}"); at != std::string::npos)
            reason.replace(at, std::strlen("{system}"), std::strerror(part.error));
        std::string cause;
        if (part.cause) {
            try {
                // An exception_ptr cannot be looked into, so it is thrown again to reach the
                // exception it holds. One that is not a std::exception leaves the cause empty.
                std::rethrow_exception(part.cause);
            } catch (const std::exception& e) {
                // A cause from the standard library gets words too, as error_parts takes any
                // std::exception. When key_derivation_failed has a LibraryError of kind
                // sha256_failed as its cause, the inner call returns "SHA-256 selhalo." and that
                // fills {cause}.
                cause = error_text_in(error_parts(e), wording);
            } catch (...) {
            }
        }
        // The sentence and the field name are temporary strings passed as views; they last until
        // the end of this statement, and the result is a string of its own.
        text += fill_error_text(wording.sentence(part.kind), part, reason,
                                part.field.empty() ? std::string() : wording.field(part.field), cause);
    }
    return text;
}

// The typed exceptions call this in their constructors before they move the parts away, so what()
// is fixed when the exception is made and does not follow the user's language.
std::string czech_text(const ErrorParts& parts) {
    // Built once, at the first call, and only read afterwards.
    static const ErrorWording czech{
        [](ErrorKind kind) { return std::string(error_kind_info(kind).czech); },
        [](int error) { return std::string(error_reason_info(error).czech); },
        [](std::string_view field) { return std::string(record_field_czech(field)); }};
    return error_text_in(parts, czech);
}

// The order of the tests matters. Kalvor's own errors come first, since they are
// std::runtime_errors as well and carry full parts. filesystem_error derives from system_error, so
// it has to be tested before it, or its path would be lost.
ErrorParts error_parts(const std::exception& error) {
    if (const auto* typed = dynamic_cast<const TypedError*>(&error)) return typed->parts();
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // The value may go to error_reason_info only if it is an errno, which on POSIX systems
        // holds for these two categories.
        const std::error_category& category = fs->code().category();
        if (category == std::generic_category() || category == std::system_category()) {
            // A kind of its own, so that the sentence has no gap where the path would be.
            if (fs->path1().empty())
                return {ErrorPart(ErrorKind::file_operation_failed_no_path).with_error(fs->code().value())};
            return {ErrorPart(ErrorKind::file_operation_failed)
                        .with_path(fs->path1().string())
                        .with_error(fs->code().value())};
        }
        // Put together by hand from the category's own message. As a ready text it stays Czech in
        // whatever wording it is shown.
        std::string text = "Operace se souborem";
        if (!fs->path1().empty()) text.append(" ").append(fs->path1().string());
        return {ErrorPart::ready(text + " selhala: systém hlásí: " + fs->code().message() + ".")};
    }
    if (const auto* sys = dynamic_cast<const std::system_error*>(&error)) {
        // std::ios_base::failure is a system_error too, and its usual code is io_errc::stream,
        // value 1 in the iostream category. Read as an errno, 1 is EPERM and the user would be
        // told of a missing permission; the check below leads to the category's message instead.
        const std::error_category& category = sys->code().category();
        if (category == std::generic_category() || category == std::system_category())
            return {ErrorPart(ErrorKind::operation_failed).with_error(sys->code().value())};
        return {ErrorPart::ready("Operace selhala: systém hlásí: " + sys->code().message() + ".")};
    }
    // What is left is known only by its what(), which becomes the text of one `other` part; the
    // exception itself is not kept.
    return {ErrorPart::ready(error.what())};
}

// Goes by the first part, so file_no_longer_opens followed by change_not_saved counts as
// file_no_longer_opens. A TypedError therefore needs at least one part. A filesystem_error is
// `other` here, although error_parts describes it as file_operation_failed.
ErrorKind error_kind(const std::exception& error) {
    const auto* typed = dynamic_cast<const TypedError*>(&error);
    return typed ? typed->kind() : ErrorKind::other;
}

}  // namespace kalvor
