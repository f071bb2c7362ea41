// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor {

// What went wrong, for code that reacts to a failure and for the text shown in the user's
// language. Each kind has a sentence with placeholders: {path}, {name}, {field}, {number}, {reason}
// (the system's error number in words), {detail} (a library's own code or words) and {cause} (the text of the
// failure that led to this one).
enum class ErrorKind {
    other,  // an error made from a ready text; shown as it stands
    // The vault and its file
    invalid_master_password,
    wrong_old_password,
    entry_missing,
    not_unlocked,
    crypto_missing,
    vault_busy,
    entry_deleted_elsewhere,
    master_password_changed_elsewhere,
    file_no_longer_opens,
    change_not_saved,
    file_changed,
    key_derivation_failed,
    field_not_utf8,
    record_field_not_utf8,
    records_not_utf8,
    payload_not_json,
    payload_not_list,
    record_not_object,
    record_unknown_field,
    record_field_not_text,
    record_field_missing,
    displaced_not_merged,
    // Backups and merged files
    backup_name_invalid,
    backup_missing,
    backup_dir_symlink,
    backup_dir_foreign,
    merge_self,
    merge_missing,
    merge_not_a_vault,
    merge_wrong_password,
    merge_other_password,
    merge_unreadable,
    // The data folder and the vault folder
    data_dir_symlink,
    data_dir_not_dir,
    data_dir_foreign,
    vault_dir_missing,
    vault_dir_symlink,
    vault_dir_not_dir,
    vault_dir_foreign,
    vault_dir_shared,
    vault_dir_from_settings,
    home_missing,
    // File operations ({path}: {reason})
    file_read,
    file_read_not_regular,
    file_write,
    file_not_written,
    file_replace,
    file_delete,
    file_move_to_backups,
    lock_open,
    lock_not_regular,
    lock_failed,
    backup_read,
    backup_read_not_regular,
    backup_write,
    backup_replace,
    backup_create,
    backup_restrict,
    backup_dir_create,
    backup_dir_open,
    dir_read,
    dir_create,
    data_dir_open,
    data_dir_restrict,
    vault_dir_open,
    // The standard library's own file-system and system errors
    file_operation_failed,
    file_operation_failed_no_path,
    operation_failed,
    // The list of breached passwords
    breached_open,
    breached_read,
    breached_not_regular,
    breached_empty,
    breached_malformed,
    breached_unsorted,
    breached_invalid_count,
    breached_line_too_long,
    // Reading a CSV file for an import
    csv_converter_missing_code,
    csv_converter_missing,
    csv_convert_failed_code,
    csv_convert_failed,
    csv_utf8_truncated,
    csv_utf8_byte,
    csv_no_utf16_mark,
    csv_utf16_truncated,
    csv_utf16_surrogate,
    csv_no_encoding,
    csv_file_missing,
    csv_file_no_permission,
    csv_file_is_dir,
    csv_file_not_regular,
    csv_file_read,
    csv_field_too_long,
    lowercase_failed,
    // The cryptographic and system libraries ({detail}: a library's own words)
    sha1_failed,
    sha256_failed,
    hmac_sha256_failed,
    aes_encrypt_failed,
    aes_decrypt_failed,
    random_failed,
    totp_hmac_failed,
    argon2_failed,
};

// One sentence of an error message. A message is one or more sentences joined by a space (a
// refusal and then what it means: "... cannot be read." "The change was not saved.").
struct ErrorPart {
    ErrorKind kind = ErrorKind::other;
    std::string path;
    std::string name;
    std::string field;  // a record field's id for {field} (RECORD_FIELD_IDS)
    long long number = 0;
    int error = 0;             // errno for {reason}
    std::exception_ptr cause;  // for {cause}
    std::string detail;        // a library's own code or words for {detail}
    std::string text;          // the ready text of ErrorKind::other

    ErrorPart(ErrorKind k = ErrorKind::other) : kind(k) {}  // NOLINT(google-explicit-constructor)
    static ErrorPart ready(std::string t) {
        ErrorPart part;
        part.text = std::move(t);
        return part;
    }
    ErrorPart with_path(std::string v) && {
        path = std::move(v);
        return std::move(*this);
    }
    ErrorPart with_name(std::string v) && {
        name = std::move(v);
        return std::move(*this);
    }
    ErrorPart with_field(std::string v) && {
        field = std::move(v);
        return std::move(*this);
    }
    ErrorPart with_number(long long v) && {
        number = v;
        return std::move(*this);
    }
    ErrorPart with_error(int v) && {
        error = v;
        return std::move(*this);
    }
    ErrorPart with_cause(std::exception_ptr v) && {
        cause = std::move(v);
        return std::move(*this);
    }
    ErrorPart with_detail(std::string v) && {
        detail = std::move(v);
        return std::move(*this);
    }
};

using ErrorParts = std::vector<ErrorPart>;

struct ErrorKindInfo {
    ErrorKind kind;
    std::string_view id;     // the translation key is "err_" + id
    std::string_view czech;  // the sentence with its placeholders
};

// Every kind but `other`, in the enum's order.
const std::vector<ErrorKindInfo>& error_kinds();
const ErrorKindInfo& error_kind_info(ErrorKind kind);

// The error number in words ({reason}): the key of its translation ("err_reason_" + id) and its
// Czech text. Errors without words of their own use "other" with the system's text in {system}.
struct ErrorReasonInfo {
    std::string_view id;
    std::string_view czech;
};
ErrorReasonInfo error_reason_info(int error);
inline constexpr std::string_view ERROR_REASON_IDS[] = {
    "no_space", "no_permission", "read_only", "is_dir", "io", "too_big", "missing", "symlink", "other"};

// A record field's name in a message ({name} of field_not_utf8): its id and Czech word.
inline constexpr std::string_view RECORD_FIELD_IDS[] = {"title", "username", "password", "url",
                                                        "note",  "category", "id"};

// What one language calls the parts of a failure: a kind's sentence, an error number's words
// ("{system}" in them stands for the system's own) and a record field's name ("" for none).
struct ErrorWording {
    std::function<std::string(ErrorKind)> sentence;
    std::function<std::string(int error)> reason;
    std::function<std::string(std::string_view field)> field;
};
// The text of the parts in that wording, one sentence a part; a cause is told in the same wording.
std::string error_text_in(const ErrorParts& parts, const ErrorWording& wording);

// The Czech text of the parts, as what() returns it.
std::string czech_text(const ErrorParts& parts);

// A kind's sentence with the part's values filled in; `reason`, `field` and `cause` in the
// language of `text`.
std::string fill_error_text(std::string_view text, const ErrorPart& part, std::string_view reason,
                            std::string_view field, std::string_view cause);

// The Czech word of a record field's id.
std::string_view record_field_czech(std::string_view id);

// The parts of a failure the vault describes itself: a kalvor error's own, for any other one
// sentence holding it as its {cause}.
class TypedError {
public:
    virtual ~TypedError() = default;
    ErrorKind kind() const { return parts_.front().kind; }
    const ErrorParts& parts() const { return parts_; }
    bool is(ErrorKind k) const { return kind() == k; }

protected:
    explicit TypedError(ErrorParts parts) : parts_(std::move(parts)) {}
    ErrorParts parts_;
};

// The parts of any failure: a TypedError's own; anything else is one part of kind `other`
// holding it as its cause.
ErrorParts error_parts(const std::exception& error);

// The kind of a failure, `other` for an error that is not a TypedError.
ErrorKind error_kind(const std::exception& error);

// A failure the user can act on (wrong password, damaged vault, record gone). what() is the
// Czech text; the UI shows the parts in the user's language.
class VaultValueError : public std::runtime_error, public TypedError {
public:
    explicit VaultValueError(ErrorParts parts)
        : std::runtime_error(czech_text(parts)), TypedError(std::move(parts)) {}
    explicit VaultValueError(ErrorPart part) : VaultValueError(ErrorParts{std::move(part)}) {}
    explicit VaultValueError(ErrorKind kind) : VaultValueError(ErrorPart(kind)) {}
    // A ready text (kind `other`).
    explicit VaultValueError(const std::string& text) : VaultValueError(ErrorPart::ready(text)) {}
};

// The vault cannot do what was asked in its current state (locked, crypto missing, a folder that
// cannot be used).
class VaultStateError : public std::runtime_error, public TypedError {
public:
    explicit VaultStateError(ErrorParts parts)
        : std::runtime_error(czech_text(parts)), TypedError(std::move(parts)) {}
    explicit VaultStateError(ErrorPart part) : VaultStateError(ErrorParts{std::move(part)}) {}
    explicit VaultStateError(ErrorKind kind) : VaultStateError(ErrorPart(kind)) {}
    explicit VaultStateError(const std::string& text) : VaultStateError(ErrorPart::ready(text)) {}
};

// A cryptographic or system library failed (a digest, a cipher, the random source, the key
// derivation).
class LibraryError : public std::runtime_error, public TypedError {
public:
    explicit LibraryError(ErrorPart part)
        : std::runtime_error(czech_text({part})), TypedError({std::move(part)}) {}
    explicit LibraryError(ErrorKind kind) : LibraryError(ErrorPart(kind)) {}
};

// The Czech texts of the plain kinds, for callers that print them directly.
inline constexpr const char* MSG_INVALID_MASTER_PASSWORD = "Neplatné hlavní heslo nebo poškozený kalvor.";
inline constexpr const char* MSG_WRONG_OLD_PASSWORD = "Původní hlavní heslo není správné.";
inline constexpr const char* MSG_ENTRY_MISSING = "Záznam už neexistuje.";
inline constexpr const char* MSG_NOT_UNLOCKED = "Kalvor není odemčený.";
inline constexpr const char* MSG_CRYPTO_MISSING =
    "Kryptografická knihovna nenabízí Argon2id nebo šifrování Fernet (AES-128-CBC, HMAC-SHA256). "
    "Nainstaluj nebo aktualizuj ji příkazem: sudo apt-get install libargon2-1 libssl3";
inline constexpr const char* MSG_VAULT_BUSY =
    "Soubor kalvoru právě zapisuje jiný program (jiné okno Kalvoru nebo kalvor-cli). Změna nebyla "
    "uložena; zkus to prosím za chvíli znovu.";
inline constexpr const char* MSG_ENTRY_DELETED_ELSEWHERE =
    "Záznam mezitím smazal jiný program. Změna nebyla uložena.";
// Why the file another program changed cannot be read with this vault's key; a write that meets
// it adds MSG_CHANGE_NOT_SAVED.
inline constexpr const char* MSG_MASTER_PASSWORD_CHANGED_ELSEWHERE =
    "Hlavní heslo kalvoru mezitím změnil jiný program; uzamkni kalvor a odemkni ho novým hlavním heslem.";
inline constexpr const char* MSG_FILE_NO_LONGER_OPENS =
    "Soubor kalvoru mezitím nahradil jiný program a klíčem tohoto hlavního hesla ho už nelze otevřít.";
inline constexpr const char* MSG_CHANGE_NOT_SAVED = " Změna nebyla uložena.";
inline constexpr const char* MSG_FILE_CHANGED =
    "Soubor kalvoru mezitím změnil jiný program. Změna nebyla uložena, aby se nic nepřepsalo. "
    "Uzamkni a znovu odemkni kalvor, tím se načte aktuální soubor.";

}  // namespace kalvor
