// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/vault.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/vault/backup_rekey.hpp"
#include "core/vault/backups.hpp"
#include "core/vault/base64.hpp"
#include "core/vault/crypto_check.hpp"
#include "core/vault/envelope_writer.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/memory.hpp"
#include "core/vault/parallel.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/scope_guard.hpp"
#include "core/vault/search_text.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/sync_folder.hpp"

namespace kalvor {
namespace {

// Reads the records from a payload decrypted inside `buffer`, where the reader's look-ahead may
// read on past the payload's end. The buffer held the whole file, 1.8 times the payload; the pages
// past the payload and the reader's look-ahead hold only the rest of the file's text (no secret)
// and are given back first, so that the records being read can take their place.
std::vector<PasswordEntry> parse_in_buffer(std::string& buffer, std::string_view payload, bool& repaired) {
    char* const payload_end = buffer.data() + (payload.data() + payload.size() - buffer.data());
    const std::size_t readable_past_end =
        buffer.capacity() - static_cast<std::size_t>(payload_end - buffer.data());
    if (readable_past_end >= simdjson::SIMDJSON_PADDING)
        release_pages(std::max(payload_end + simdjson::SIMDJSON_PADDING, buffer.data() + buffer.size() + 1),
                      buffer.data() + buffer.capacity());
    return parse_decrypted_entries(payload_end - payload.size(), payload.size(), readable_past_end, repaired);
}

const ReadOptions VAULT_READ{false, MAX_VAULT_FILE_BYTES};
const ReadOptions SALT_READ{false, MAX_SALT_FILE_BYTES};

const Vault::RecordChange KEEP_RECORDS = [](std::vector<PasswordEntry>&) {};

// The key text is held in RAM and out of core dumps from its install to its wipe.
void lock_key_text(const std::optional<std::string>& key) {
    if (key) lock_secret_pages(key->data(), key->capacity());
}
void wipe_key_text(std::optional<std::string>& key) {
    if (!key) return;
    secure_wipe(*key);
    unlock_secret_pages(key->data(), key->capacity());
}

// The field of a record whose text is not UTF-8, named as the editor names it, or nullptr.
const char* invalid_text_field(const PasswordEntry& e) {
    const std::pair<const WipingString*, const char*> fields[] = {
        {&e.title, "title"}, {&e.username, "username"}, {&e.password, "password"},
        {&e.url, "url"},     {&e.note, "note"},         {&e.category, "category"},
        {&e.id, "id"}};
    for (const auto& [text, name] : fields)
        if (!simdjson::validate_utf8(text->data(), text->size())) return name;
    return nullptr;
}

std::vector<PasswordEntry>::iterator find_id(std::vector<PasswordEntry>& records, const std::string& id) {
    return std::find_if(records.begin(), records.end(), [&id](const PasswordEntry& e) { return e.id == id; });
}

}  // namespace

Vault::Vault() { ensure_app_dir(); }

Vault::~Vault() {
    wipe_entries();
    forget_keys();
    forget_file();
}

void Vault::_crypto_dependencies() {
    if (!crypto_primitives_available()) throw VaultStateError(ErrorKind::crypto_missing);
}

std::pair<std::string, std::optional<std::string>> Vault::_read_vault_file() {
    VaultFileContent content = classify_vault_file(read_whole_file(VAULT_FILE(), VAULT_READ));
    return {std::move(content.token), std::move(content.salt)};
}

std::optional<std::string> Vault::_read_vault_salt() {
    if (!std::filesystem::exists(std::filesystem::symlink_status(VAULT_FILE()))) return std::nullopt;
    return _read_vault_file().second;
}

std::string Vault::_load_or_create_salt() {
    if (!salt) {
        if (auto from_vault = _read_vault_salt())
            salt = std::move(from_vault);
        else if (std::filesystem::exists(std::filesystem::symlink_status(SALT_FILE())))
            salt = read_whole_file(SALT_FILE(), SALT_READ);
        else
            salt = random_bytes(16);
    }
    return *salt;
}

std::string Vault::_derive_key(const std::string& master_password, std::optional<std::string> salt_bytes,
                               std::uint32_t iterations, std::uint32_t memory_cost) {
    _crypto_dependencies();
    const std::string use_salt = salt_bytes ? *salt_bytes : _load_or_create_salt();
    std::string raw;
    try {
        raw = argon2id_raw(master_password, use_salt, iterations, memory_cost, ARGON2_KEY_LENGTH);
    } catch (const std::runtime_error& e) {
        throw VaultValueError(
            ErrorPart(ErrorKind::key_derivation_failed).with_cause(std::current_exception()));
    }
    std::string key = base64url_encode(raw);
    secure_wipe(raw);
    return key;
}

namespace {

// Only valid text is written, so that no record can make the file unreadable for the JSON reader.
// The payload is written into the buffer it is then encrypted in: one buffer of its size.
void append_checked_payload(std::string& message, const std::vector<PasswordEntry>& records) {
    const std::size_t start = message.size();
    try {
        append_entries_json(message, records);
    } catch (...) {
        secure_wipe(message);
        throw;
    }
    if (!valid_utf8(std::string_view(message).substr(start))) {
        secure_wipe(message);
        for (const PasswordEntry& e : records)
            if (const char* field = invalid_text_field(e)) {
                const bool id_ok = simdjson::validate_utf8(e.id.data(), e.id.size());
                if (!id_ok) throw VaultValueError(ErrorPart(ErrorKind::field_not_utf8).with_field(field));
                throw VaultValueError(
                    ErrorPart(ErrorKind::record_field_not_utf8).with_name(e.id.str()).with_field(field));
            }
        throw VaultValueError(ErrorKind::records_not_utf8);
    }
}

// A save's file: the payload encrypted and the envelope written in parts as they are ready, with no
// token text or envelope of the vault's size in memory.
void write_records(int fd, const std::filesystem::path& temp, const std::string& salt_bytes,
                   const std::vector<PasswordEntry>& records, const Fernet& cipher) {
    std::string message = Fernet::message_buffer(serialized_size_hint(records));
    const SecretPages payload_pages(message.data(), message.capacity());
    append_checked_payload(message, records);
    write_envelope_of_message(fd, temp, salt_bytes, cipher, message);
}

}  // namespace

std::string Vault::encrypt_records(const std::vector<PasswordEntry>& records, const Fernet& cipher) const {
    std::string message = Fernet::message_buffer(serialized_size_hint(records));
    const SecretPages payload_pages(message.data(), message.capacity());
    append_checked_payload(message, records);
    return cipher.encrypt_message(message);
}

std::string Vault::_encrypt_entries(const Fernet& cipher) { return encrypt_records(entries, cipher); }

// ---- The file this vault knows -------------------------------------------------------------------

Vault::FileStamp Vault::stamp_of(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

Vault::FileStamp Vault::fd_stamp(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_file_error(ErrorKind::file_read, errno, path);
    return stamp_of(st);
}

std::optional<Vault::FileStamp> Vault::path_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw_file_error(ErrorKind::file_read, errno, path);
    }
    return stamp_of(st);
}

void Vault::remember_file(int fd, std::optional<FileStamp> stamp) {
    forget_file();
    file_known_ = true;
    known_fd_.reset(fd);
    known_stamp_ = stamp;
}

void Vault::forget_file() {
    known_fd_.reset();
    known_stamp_.reset();
    file_known_ = false;
}

bool Vault::file_changed_elsewhere() const {
    // A vault that has read nothing yet (a fresh object given its records directly) writes over.
    if (!file_known_) return false;
    return path_stamp(VAULT_FILE()) != known_stamp_;
}

std::optional<Vault::CurrentFile> Vault::read_current_file() {
    const auto path = VAULT_FILE();
    if (!path_stamp(path)) return std::nullopt;
    CurrentFile current;
    current.fd.reset(open_regular_file(path, VAULT_READ));
    current.stamp = fd_stamp(current.fd.get(), path);
    current.content = classify_vault_file(read_whole_fd(current.fd.get(), path, MAX_VAULT_FILE_BYTES));
    return current;
}

std::optional<std::vector<PasswordEntry>> Vault::records_in_file(std::optional<CurrentFile>& opened) const {
    opened = read_current_file();
    if (!opened) return std::nullopt;
    const auto give_up = [&opened](ErrorKind why) {
        opened.reset();
        throw VaultValueError(why);
    };
    // Another salt means another master password was set; its key is not ours to derive.
    if (opened->content.salt && salt && *opened->content.salt != *salt)
        give_up(ErrorKind::master_password_changed_elsewhere);
    // Decoded, decrypted and read inside the file's buffer, as at the unlock.
    std::string& token = opened->content.token;
    const bool decoded = Fernet::decode_token(token);
    const SecretPages payload_pages(token.data(), token.size());  // the payload is decrypted there
    const std::optional<std::string_view> plain = decoded ? fernet->decrypt_decoded(token) : std::nullopt;
    if (!plain) give_up(ErrorKind::file_no_longer_opens);
    bool repaired = false;
    // In this order at a failure: the token is wiped, then the file it was read from is let go.
    ScopeGuard forget_opened([&opened] { opened.reset(); });
    const ScopeGuard wipe_token([&token] { secure_wipe(token); });
    auto records = parse_in_buffer(token, *plain, repaired);
    forget_opened.dismiss();
    return records;
}

// ---- Writing --------------------------------------------------------------------------------------

void Vault::_write_vault_atomic(const std::string& token, const std::string& salt_bytes) {
    merge_displaced_ = false;
    try {
        _write_vault_atomic(
            salt_bytes, [&token](const std::vector<PasswordEntry>&) { return token; }, nullptr);
    } catch (...) {
        merge_displaced_ = true;
        throw;
    }
    merge_displaced_ = true;
}

void Vault::_write_vault_atomic(
    const std::string& salt_bytes,
    const std::function<std::string(const std::vector<PasswordEntry>&)>& make_token,
    const RecordChange* reapply) {
    write_vault_file(
        [&](int fd, const std::filesystem::path& temp, const std::vector<PasswordEntry>& records) {
            write_all_and_sync(fd, build_envelope(salt_bytes, make_token(records)), temp);
        },
        reapply);
}

void Vault::write_vault_file(const FileWrite& write, const RecordChange* reapply) {
    run_write([&] { write_file(write, reapply); });
    // The records merged from another program's file take the place of `entries` here, on the
    // thread that changes them, not on the one that wrote them.
    if (written_merge_) replace_entries(*std::exchange(written_merge_, std::nullopt));
    if (displaced_observer && (!displaced_.merged.empty() || !displaced_.left.empty()))
        displaced_observer(displaced_);
}

void Vault::write_file(const FileWrite& write, const RecordChange* reapply) {
    const auto target = VAULT_FILE();
    const auto temp = TEMP_VAULT_FILE();

    // 1. One writer at a time, from the look at the file to the directory sync.
    const DirectoryLock lock(LOCK_FILE(), lock_wait_ms);

    // 2. A file another program changed since we read or wrote it is never overwritten: its
    //    records, read with our key, take the pending change once more, and they are written.
    std::optional<std::vector<PasswordEntry>> merged;
    std::optional<CurrentFile> current;
    if (file_changed_elsewhere()) {
        if (!reapply || !fernet) throw VaultValueError(ErrorKind::file_changed);
        try {
            merged = records_in_file(current);
        } catch (const VaultValueError& e) {
            ErrorParts parts = e.parts();
            parts.push_back(ErrorPart(ErrorKind::change_not_saved));
            throw VaultValueError(std::move(parts));
        }
        if (merged) (*reapply)(*merged);  // may refuse; nothing is written then (and `current` is closed)
    }
    // Descriptors of the files this write expected to replace, closed when it ends; the one it
    // expects first is the file read just now, or the one this vault knows.
    std::vector<UniqueFd> held;
    ExpectedFile expected{file_known_, current ? std::optional(current->stamp) : known_stamp_,
                          current ? current->fd.get() : known_fd_.get()};
    if (current) held.push_back(std::move(current->fd));
    displaced_ = {};

    UniqueFd fd;
    for (int round = 0;; ++round) {
        // 3. A fresh temporary file of our own, never shared with another writer.
        fd = UniqueFd(create_fresh_private_file(temp));
        std::optional<std::filesystem::path> backup;
        Placed placed;
        bool temp_is_ours = true;  // false once the name holds what another program wrote
        try {
            // 4. All bytes, forced to the device.
            write(fd.get(), temp, merged ? *merged : entries);
            // 5. The file about to be replaced stays as a backup (a write that fails keeps none), then
            //    the atomic exchange, and a look at what it displaced.
            backup = keep_backup_of_vault_file();
            placed = place_vault_file(temp, target, expected);
            temp_is_ours = placed == Placed::other_in_place;
            const auto made_backup = backup;
            if (placed != Placed::other_in_place) backup.reset();  // it is the replaced file's now
            if (placed != Placed::over_expected &&
                !take_displaced_version(placed, made_backup, expected, merged, held, round)) {
                placed = Placed::over_expected;  // kept in backups only; what we wrote stays
            }
        } catch (...) {
            // `fd` and `held` close as the failure leaves.
            if (backup) discard_backup(*backup);
            if (temp_is_ours) remove_leftover(temp);
            throw;
        }
        if (placed == Placed::over_expected) break;
        // 6'. Another program put its version in place meanwhile: it was merged into `merged`,
        //     which is written next, over whatever now stands there.
        if (placed == Placed::over_other) {
            const int written = fd.get();
            held.push_back(std::move(fd));
            expected = ExpectedFile{true, fd_stamp(written, target), written};
        } else {
            if (backup) discard_backup(*backup);
            fd.reset();
            remove_leftover(temp);
        }
    }
    held.clear();
    // 6. Without syncing the directory a power loss could bring the old file back after a save
    //    the user has already been told about.
    sync_directory(target.parent_path());
    // Taken from our own descriptor after the rename, which may change the inode's change time.
    const FileStamp written_stamp = fd_stamp(fd.get(), target);
    remember_file(fd.release(), written_stamp);
    merged_other_changes_ = merged.has_value();
    // 7. Still under the lock: the oldest backups beyond the kept number go.
    prune_backups();
    written_merge_ = std::move(merged);
}

void Vault::commit(const RecordChange& change) { write_with_current_key(&change); }

void Vault::write_with_current_key(const RecordChange* change) {
    if (!fernet) throw VaultStateError(ErrorKind::not_unlocked);
    // What the change freed on its way here (an import's look-up of the records it holds) is given
    // back before the payload's buffer is filled.
    give_back_free_memory();
    const Fernet& cipher = *fernet;
    const std::string salt_bytes = _load_or_create_salt();
    write_vault_file(
        [&](int fd, const std::filesystem::path& temp, const std::vector<PasswordEntry>& records) {
            write_records(fd, temp, salt_bytes, records, cipher);
        },
        change);
    give_back_free_memory();
}

// ---- State -----------------------------------------------------------------------------------------

void Vault::forget_keys() {
    fernet.reset();
    wipe_key_text(derived_key);
    derived_key.reset();
}

void Vault::wipe_search_texts() {
    for (auto& text : search_texts_) secure_wipe(text);
    search_texts_.clear();
}

void Vault::prepare_search_texts() {
    finish_search_texts();
    if (search_texts_current()) return;
    search_texts_maker_ = std::thread([this] {
        try {
            make_search_texts();
        } catch (...) {
            // Nothing made: the first search makes them itself.
        }
    });
}

void Vault::finish_search_texts() {
    if (search_texts_maker_.joinable()) search_texts_maker_.join();
}

const std::vector<std::string>& Vault::search_texts() {
    finish_search_texts();
    return make_search_texts();
}

const std::vector<std::string>& Vault::make_search_texts() {
    if (!search_texts_current()) {
        wipe_search_texts();
        // A million records take a quarter of a second to lower-case on one core: done in parts
        // at the same time, each record's text in its own slot.
        search_texts_.resize(entries.size());
        const std::size_t parts = entries.size() >= 20000 ? parallel_parts() : 1;
        try {
            run_in_parallel(parts, [this, parts](std::size_t p) {
                const std::size_t end = entries.size() * (p + 1) / parts;
                for (std::size_t i = entries.size() * p / parts; i < end; ++i)
                    search_texts_[i] = search_text(entries[i]);
            });
        } catch (...) {
            wipe_search_texts();
            throw;
        }
        search_texts_revision_ = revision_;
    }
    return search_texts_;
}

void Vault::forget_derived_lists() {
    search_texts_revision_ = ~std::uint64_t{0};
    id_index_revision_ = ~std::uint64_t{0};
}

namespace {

// The records' fields wipe themselves as they go.
void wipe_records(std::vector<PasswordEntry>& records) { records.clear(); }

void wipe_keys(std::map<std::string, std::string>& keys) {
    for (auto& [salt_bytes, key] : keys) secure_wipe(key);
    keys.clear();
}

}  // namespace

void Vault::wipe_entries() {
    finish_search_texts();
    ++revision_;
    wipe_search_texts();
    wipe_records(entries);
}

void Vault::replace_entries(std::vector<PasswordEntry> records) {
    wipe_entries();
    entries = std::move(records);
    ++revision_;
}

void Vault::unlock(const std::string& master_password) {
    _crypto_dependencies();
    check_vault_location();
    keep_engine_ignores();
    std::optional<CurrentFile> current = read_current_file();
    if (!current) {
        std::string key = _derive_key(master_password);
        auto cipher = std::make_unique<Fernet>(key);
        wipe_entries();
        fernet = std::move(cipher);
        derived_key = std::move(key);
        lock_key_text(derived_key);
        remember_file(-1, std::nullopt);
        ScopeGuard not_created([this] {
            forget_keys();
            forget_file();
        });
        save();
        not_created.dismiss();
        return;
    }

    // The file is kept open from here on: a change that lands after this read is noticed. Until
    // the records are read, a failure lets it go, and the keys once they are derived.
    ScopeGuard close_current([&current] { current.reset(); });
    VaultFileContent& content = current->content;
    // A legacy file was just classified: the salt lookup need not read it a second time.
    if (!content.salt && !salt) salt = read_salt_file().value_or(random_bytes(16));
    const std::string salt_in_use = content.salt ? *content.salt : _load_or_create_salt();

    std::string key = _derive_key(master_password, salt_in_use);
    fernet = std::make_unique<Fernet>(key);
    derived_key = std::move(key);
    lock_key_text(derived_key);
    ScopeGuard drop_keys([this] { forget_keys(); });

    // The token is decoded and decrypted inside the file's own buffer, and the records are read
    // where they were decrypted: one buffer of the file's size for the whole unlock.
    const bool decoded = Fernet::decode_token(content.token);
    const FreeMemoryGivenBackAtEnd give_back_after_unlock;
    const SecretPages payload_pages(content.token.data(), content.token.size());
    std::optional<std::string_view> plain = decoded ? fernet->decrypt_decoded(content.token) : std::nullopt;
    bool used_legacy = false;
    if (!plain) {
        std::string legacy_key =
            _derive_key(master_password, salt_in_use, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST);
        const Fernet legacy_cipher(legacy_key);
        secure_wipe(legacy_key);
        if (decoded) plain = legacy_cipher.decrypt_decoded(content.token);
        if (!plain) {
            wipe_entries();
            throw VaultValueError(ErrorKind::invalid_master_password);
        }
        used_legacy = true;
    }
    salt = salt_in_use;

    bool ids_repaired = false;
    std::vector<PasswordEntry> loaded;
    {
        const ScopeGuard wipe_token([&content] { secure_wipe(content.token); });
        loaded = parse_in_buffer(content.token, *plain, ids_repaired);
    }
    std::string().swap(content.token);  // the file's buffer freed, for the heap to give back
    replace_entries(std::move(loaded));
    remember_file(current->fd.release(), current->stamp);
    close_current.dismiss();
    if (ids_repaired || used_legacy) {
        // A vault we could not bring up to date is not opened half-way.
        ScopeGuard not_opened([this] {
            wipe_entries();
            forget_file();
        });
        commit(KEEP_RECORDS);
        not_opened.dismiss();
    }
    drop_keys.dismiss();
}

bool Vault::verify_master_password(const std::string& master_password) {
    if (!fernet || !derived_key) return false;
    try {
        std::string key = _derive_key(master_password, salt ? *salt : _load_or_create_salt());
        const bool same = constant_time_equal(key, *derived_key);
        secure_wipe(key);
        return same;
    } catch (...) {
        return false;
    }
}

void Vault::change_master_password(const std::string& old_password, const std::string& new_password) {
    bool verified = false;
    run_write([&] { verified = verify_master_password(old_password); });
    if (!verified) throw VaultValueError(ErrorKind::wrong_old_password);
    const std::string old_salt = salt ? *salt : _load_or_create_salt();
    const std::string new_salt = random_bytes(16);
    std::unique_ptr<Fernet> old_cipher;
    std::string new_key;
    try {
        _crypto_dependencies();
        run_write([&] { new_key = _derive_key(new_password, new_salt); });
        auto new_cipher = std::make_unique<Fernet>(new_key);
        const Fernet& cipher = *new_cipher;
        // The records another program saved meanwhile are re-encrypted too, not dropped.
        write_vault_file(
            [&](int fd, const std::filesystem::path& temp, const std::vector<PasswordEntry>& records) {
                write_records(fd, temp, new_salt, records, cipher);
            },
            &KEEP_RECORDS);
        salt = new_salt;
        old_cipher = std::exchange(fernet, std::move(new_cipher));
        wipe_key_text(derived_key);
        derived_key = std::move(new_key);
        lock_key_text(derived_key);
    } catch (...) {
        // The old salt, cipher and key were never replaced; only the salt needs restoring if a
        // lookup set it on the way. The new key is wiped: it opens nothing.
        secure_wipe(new_key);
        salt = old_salt;
        throw;
    }
    // The old password stops opening the backups too (the replaced vault file is one of them).
    run_write([&] { rekey_backups(old_password, old_salt, *old_cipher, *fernet, new_salt, lock_wait_ms); });
}

void Vault::save() {
    // Without a change to apply again, a file changed elsewhere is refused rather than replaced.
    write_with_current_key(nullptr);
}

bool Vault::reload_if_changed(int wait_ms) {
    if (!fernet || !file_changed_elsewhere()) return false;
    std::optional<DirectoryLock> lock;
    try {
        lock.emplace(LOCK_FILE(), wait_ms);
    } catch (const VaultValueError&) {
        return false;  // a writer is at work; its rename brings another notice
    }
    if (!file_changed_elsewhere()) return false;
    std::optional<CurrentFile> current;
    auto records = records_in_file(current);
    if (!records) return false;
    replace_entries(std::move(*records));
    remember_file(current->fd.release(), current->stamp);
    return true;
}

void Vault::lock() {
    wipe_entries();
    forget_keys();
    forget_file();
}

// The search texts and the id index follow a change before its save; a change that cannot be
// saved is taken back and makes them anew at their next use.

void Vault::add(PasswordEntry entry) {
    if (!fernet) throw VaultStateError(ErrorKind::not_unlocked);
    finish_search_texts();
    const bool texts = search_texts_current();
    const bool ids = id_index_current();
    const std::uint64_t revision_before = revision_;
    ++revision_;
    entries.push_back(std::move(entry));
    const std::size_t index = entries.size() - 1;
    if (texts) {
        search_texts_.push_back(search_text(entries.back()));
        search_texts_revision_ = revision_;
    }
    if (ids) {
        const std::pair<std::size_t, std::size_t> item{std::hash<std::string_view>()(entries.back().id),
                                                       index};
        id_index_.insert(std::upper_bound(id_index_.begin(), id_index_.end(), item), item);
        id_index_revision_ = revision_;
    }
    try {
        commit([this, index](std::vector<PasswordEntry>& records) { records.push_back(entries[index]); });
    } catch (...) {
        entries.pop_back();
        revision_ = revision_before;
        forget_derived_lists();
        throw;
    }
}

void Vault::add_all(std::vector<PasswordEntry> new_entries) {
    if (!fernet) throw VaultStateError(ErrorKind::not_unlocked);
    finish_search_texts();
    const bool texts = search_texts_current();
    const std::uint64_t revision_before = revision_;
    ++revision_;
    const std::size_t before = entries.size();
    if (entries.capacity() < before + new_entries.size())
        entries.reserve(before + new_entries.size());  // not twice a million records' room
    entries.insert(entries.end(), std::make_move_iterator(new_entries.begin()),
                   std::make_move_iterator(new_entries.end()));
    if (texts) {
        for (std::size_t i = before; i < entries.size(); ++i)
            search_texts_.push_back(search_text(entries[i]));
        search_texts_revision_ = revision_;
    }
    try {
        commit([this, before](std::vector<PasswordEntry>& records) {
            records.insert(records.end(), entries.begin() + static_cast<std::ptrdiff_t>(before),
                           entries.end());
        });
    } catch (...) {
        entries.resize(before);
        revision_ = revision_before;
        forget_derived_lists();
        throw;
    }
}

std::optional<std::size_t> Vault::find_index_by_id(std::string_view entry_id) const {
    const std::hash<std::string_view> hash;
    if (!id_index_current()) {
        // Hashed and sorted in parts at the same time, then merged pairwise: a tenth of a second
        // on one core at a million records, on the way to the first cards.
        const std::size_t n = entries.size();
        const std::size_t parts = n >= 20000 ? parallel_parts() : 1;
        const auto bound = [n, parts](std::size_t p) { return n * p / parts; };
        id_index_.resize(n);
        run_in_parallel(parts, [&](std::size_t p) {
            for (std::size_t i = bound(p); i < bound(p + 1); ++i) id_index_[i] = {hash(entries[i].id), i};
            std::sort(id_index_.begin() + bound(p), id_index_.begin() + bound(p + 1));
        });
        for (std::size_t width = 1; width < parts; width *= 2)
            run_in_parallel((parts + 2 * width - 1) / (2 * width), [&](std::size_t q) {
                const std::size_t first = q * 2 * width;
                if (first + width >= parts) return;  // nothing to merge with
                std::inplace_merge(id_index_.begin() + bound(first), id_index_.begin() + bound(first + width),
                                   id_index_.begin() + bound(std::min(parts, first + 2 * width)));
            });
        id_index_revision_ = revision_;
    }
    // Equal hashes are sorted by position: the first record with the id is found first.
    const std::size_t h = hash(entry_id);
    for (auto it =
             std::lower_bound(id_index_.begin(), id_index_.end(), std::pair<std::size_t, std::size_t>{h, 0});
         it != id_index_.end() && it->first == h; ++it)
        if (entries[it->second].id == entry_id) return it->second;
    return std::nullopt;
}

PasswordEntry* Vault::find_by_id(std::string_view entry_id) {
    const auto index = find_index_by_id(entry_id);
    return index ? &entries[*index] : nullptr;
}

void Vault::update(std::string_view entry_id, PasswordEntry entry) {
    finish_search_texts();
    const bool texts = search_texts_current();
    const auto index = find_index_by_id(entry_id);
    if (!index) throw VaultValueError(ErrorKind::entry_missing);
    if (!fernet) throw VaultStateError(ErrorKind::not_unlocked);
    const std::uint64_t revision_before = revision_;
    ++revision_;
    id_index_revision_ = revision_;  // the record keeps its id and its place
    entry.id = std::string(entry_id);
    std::swap(entries[*index], entry);  // `entry` now holds the old record
    if (texts) {
        secure_wipe(search_texts_[*index]);
        search_texts_[*index] = search_text(entries[*index]);
        search_texts_revision_ = revision_;
    }
    try {
        commit([this, i = *index](std::vector<PasswordEntry>& records) {
            const auto it = find_id(records, entries[i].id);
            if (it == records.end()) throw VaultValueError(ErrorKind::entry_deleted_elsewhere);
            *it = entries[i];
        });
    } catch (...) {
        std::swap(entries[*index], entry);
        revision_ = revision_before;
        forget_derived_lists();
        throw;
    }
}

void Vault::delete_entry(std::string_view entry_id) {
    finish_search_texts();
    const bool texts = search_texts_current();
    const auto index = find_index_by_id(entry_id);
    if (!index) throw VaultValueError(ErrorKind::entry_missing);
    if (!fernet) throw VaultStateError(ErrorKind::not_unlocked);
    const std::uint64_t revision_before = revision_;
    ++revision_;
    PasswordEntry removed = std::move(entries[*index]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
    if (texts) {
        secure_wipe(search_texts_[*index]);
        search_texts_.erase(search_texts_.begin() + static_cast<std::ptrdiff_t>(*index));
        search_texts_revision_ = revision_;
    }
    try {
        // Deleted meanwhile by the other program too: what the user asked for is done.
        commit([&removed](std::vector<PasswordEntry>& records) {
            if (const auto it = find_id(records, removed.id); it != records.end()) records.erase(it);
        });
    } catch (...) {
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(*index), std::move(removed));
        revision_ = revision_before;
        forget_derived_lists();
        throw;
    }
}

std::optional<std::vector<PasswordEntry>> Vault::open_backup_file(const std::filesystem::path& file,
                                                                  const std::string* password,
                                                                  bool try_legacy, BackupKeys& keys) {
    if (!fernet || !salt) throw VaultStateError(ErrorKind::not_unlocked);
    // Backups live in BACKUP_DIR only, and are read through its descriptor.
    return open_file_content(classify_vault_file(read_backup(file.filename().string())), password, try_legacy,
                             keys);
}

std::optional<std::vector<PasswordEntry>> Vault::open_file_content(VaultFileContent content,
                                                                   const std::string* password,
                                                                   bool try_legacy, BackupKeys& keys) {
    if (!fernet || !salt) throw VaultStateError(ErrorKind::not_unlocked);
    // A backup of a legacy file has its salt where the legacy layout keeps it.
    std::string backup_salt = content.salt ? *content.salt : read_salt_file().value_or(*salt);
    const bool same_salt = backup_salt == *salt;
    std::optional<std::string> plain;
    if (same_salt) plain = fernet->decrypt(content.token);
    if (!plain && password && !same_salt) {
        auto it = keys.find(backup_salt);
        if (it == keys.end()) it = keys.emplace(backup_salt, _derive_key(*password, backup_salt)).first;
        plain = Fernet(it->second).decrypt(content.token);
    }
    if (!plain && password && try_legacy) {
        std::string legacy_key =
            _derive_key(*password, backup_salt, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST);
        plain = Fernet(legacy_key).decrypt(content.token);
        secure_wipe(legacy_key);
    }
    if (!plain) return std::nullopt;
    const SecretPages payload_pages(plain->data(), plain->size());
    bool ids_repaired = false;
    try {
        auto records = parse_in_buffer(*plain, *plain, ids_repaired);
        secure_wipe(*plain);
        return records;
    } catch (...) {
        secure_wipe(*plain);
        throw;
    }
}

std::optional<std::vector<PasswordEntry>> Vault::open_backup(std::string_view name,
                                                             const std::string* password) {
    BackupKeys keys;
    try {
        auto records = open_backup_file(backup_file(name), password, true, keys);
        wipe_keys(keys);
        return records;
    } catch (...) {
        wipe_keys(keys);
        throw;
    }
}

std::vector<std::optional<std::size_t>> Vault::backup_record_counts(const std::vector<BackupInfo>& backups,
                                                                    const std::string* password) {
    if (!fernet) throw VaultStateError(ErrorKind::not_unlocked);
    BackupKeys keys;
    std::vector<std::optional<std::size_t>> counts;
    for (const auto& backup : backups) {
        std::optional<std::size_t> count;
        try {
            if (auto records = open_backup_file(BACKUP_DIR() / backup.name, password, false, keys)) {
                count = records->size();
                wipe_records(*records);
            }
        } catch (const std::exception&) {
            // Unreadable or damaged: listed without a count.
        }
        counts.push_back(count);
    }
    wipe_keys(keys);
    return counts;
}

void Vault::change_records(std::vector<PasswordEntry> records, const RecordChange& reapply) {
    if (!fernet) throw VaultStateError(ErrorKind::not_unlocked);
    finish_search_texts();
    const std::uint64_t revision_before = revision_;
    ++revision_;
    std::swap(entries, records);  // `records` now holds the previous ones
    try {
        commit(reapply);
    } catch (...) {
        std::swap(entries, records);
        revision_ = revision_before;
        forget_derived_lists();
        wipe_records(records);
        throw;
    }
    wipe_records(records);
}

void Vault::restore_entries(std::vector<PasswordEntry> records) {
    if (!fernet) throw VaultStateError(ErrorKind::not_unlocked);
    finish_search_texts();
    const std::uint64_t revision_before = revision_;
    ++revision_;
    std::swap(entries, records);  // `records` now holds the previous ones
    try {
        // Over a file another program changed meanwhile a restore is the same: all of its records.
        commit([this](std::vector<PasswordEntry>& file_records) { file_records = entries; });
    } catch (...) {
        std::swap(entries, records);
        revision_ = revision_before;
        wipe_records(records);
        throw;
    }
    wipe_records(records);
}

}  // namespace kalvor
