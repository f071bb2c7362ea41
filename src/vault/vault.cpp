#include "vault/vault.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "vault/base64.hpp"
#include "vault/crypto_check.hpp"
#include "vault/file_io.hpp"
#include "vault/payload.hpp"
#include "vault/search_text.hpp"
#include "vault/secure.hpp"

namespace kalvor {
namespace {

[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

void write_all(int fd, const std::string& bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            errno = err;
            throw_errno("Nelze zapsat soubor", path);
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

Vault::Vault() { ensure_app_dir(); }

Vault::~Vault() {
    wipe_entries();
    forget_keys();
}

void Vault::_crypto_dependencies() {
    if (!crypto_primitives_available()) throw VaultStateError(MSG_CRYPTO_MISSING);
}

std::pair<std::string, std::optional<std::string>> Vault::_read_vault_file() {
    VaultFileContent content = classify_vault_file(read_whole_file(VAULT_FILE()));
    return {std::move(content.token), std::move(content.salt)};
}

std::optional<std::string> Vault::_read_vault_salt() {
    if (!std::filesystem::exists(VAULT_FILE())) return std::nullopt;
    return _read_vault_file().second;
}

std::string Vault::_load_or_create_salt() {
    if (!salt) {
        if (auto from_vault = _read_vault_salt())
            salt = std::move(from_vault);
        else if (std::filesystem::exists(SALT_FILE()))
            salt = read_whole_file(SALT_FILE());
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
        throw VaultValueError(std::string("Klíč z hlavního hesla nelze odvodit (") + e.what() +
                              "). Sůl kalvoru je nejspíš poškozená.");
    }
    std::string key = base64url_encode(raw);
    secure_wipe(raw);
    return key;
}

std::string Vault::_encrypt_entries(const Fernet& cipher) {
    // The payload is written into the buffer it is then encrypted in: one buffer of its size.
    std::string message = Fernet::message_buffer(serialized_size_hint(entries));
    append_entries_json(message, entries);
    return cipher.encrypt_message(message);
}

std::optional<Vault::FileStamp> Vault::file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw_errno("Nelze přečíst soubor", path);
    }
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void Vault::remember_file(std::optional<FileStamp> stamp) {
    file_known_ = true;
    known_stamp_ = stamp;
}

void Vault::check_file_unchanged() {
    if (!file_known_) return;  // nothing was read yet: a first write of a fresh vault object
    if (file_stamp(VAULT_FILE()) != known_stamp_) throw VaultValueError(MSG_FILE_CHANGED);
}

void Vault::_write_vault_atomic(const std::string& token, const std::string& salt_bytes) {
    check_file_unchanged();
    const std::string envelope = build_envelope(salt_bytes, token);
    const auto temp = TEMP_VAULT_FILE();
    const auto target = VAULT_FILE();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("Nelze zapsat soubor", temp);
    if (::fchmod(fd, 0600) != 0 || (write_all(fd, envelope, temp), ::fsync(fd) != 0)) {
        const int err = errno;
        ::close(fd);
        errno = err;
        throw_errno("Nelze zapsat soubor", temp);
    }
    if (::close(fd) != 0) throw_errno("Nelze zapsat soubor", temp);
    const auto written = file_stamp(temp);  // the rename keeps inode, size and time
    if (::rename(temp.c_str(), target.c_str()) != 0) throw_errno("Nelze nahradit soubor", target);
    // Without syncing the directory a power loss could bring the old file back after a save
    // the user has already been told about.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    remember_file(written);
}

void Vault::forget_keys() {
    fernet.reset();
    if (derived_key) secure_wipe(*derived_key);
    derived_key.reset();
}

void Vault::wipe_search_texts() {
    for (auto& text : search_texts_) secure_wipe(text);
    search_texts_.clear();
}

const std::vector<std::string>& Vault::search_texts() {
    if (!search_texts_current()) {
        wipe_search_texts();
        search_texts_.reserve(entries.size());
        for (const auto& e : entries) search_texts_.push_back(search_text(e));
        search_texts_revision_ = revision_;
    }
    return search_texts_;
}

void Vault::wipe_entries() {
    ++revision_;
    wipe_search_texts();
    for (auto& e : entries) {
        secure_wipe(e.title);
        secure_wipe(e.username);
        secure_wipe(e.password);
        secure_wipe(e.url);
        secure_wipe(e.note);
        secure_wipe(e.category);
        secure_wipe(e.id);
    }
    entries.clear();
}

void Vault::unlock(const std::string& master_password) {
    _crypto_dependencies();
    if (!std::filesystem::exists(VAULT_FILE())) {
        std::string key = _derive_key(master_password);
        auto cipher = std::make_unique<Fernet>(key);
        wipe_entries();
        fernet = std::move(cipher);
        derived_key = std::move(key);
        remember_file(std::nullopt);
        try {
            save();
        } catch (...) {
            forget_keys();
            throw;
        }
        return;
    }

    // Taken before the read: a change that lands after it makes the next save refuse, as it must.
    const auto stamp = file_stamp(VAULT_FILE());
    VaultFileContent content = classify_vault_file(read_whole_file(VAULT_FILE()));
    const std::string salt_in_use = content.salt ? *content.salt : _load_or_create_salt();

    std::string key = _derive_key(master_password, salt_in_use);
    fernet = std::make_unique<Fernet>(key);
    derived_key = std::move(key);

    // The token is decoded and decrypted inside the file's own buffer, and the records are read
    // where they were decrypted: one buffer of the file's size for the whole unlock.
    const bool decoded = Fernet::decode_token(content.token);
    std::optional<std::string_view> plain = decoded ? fernet->decrypt_decoded(content.token) : std::nullopt;
    bool used_legacy = false;
    if (!plain) {
        std::string legacy_key =
            _derive_key(master_password, salt_in_use, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST);
        const Fernet legacy_cipher(legacy_key);
        secure_wipe(legacy_key);
        if (decoded) plain = legacy_cipher.decrypt_decoded(content.token);
        if (!plain) {
            forget_keys();
            wipe_entries();
            throw VaultValueError(MSG_INVALID_MASTER_PASSWORD);
        }
        used_legacy = true;
    }
    salt = salt_in_use;

    bool ids_repaired = false;
    std::vector<PasswordEntry> loaded;
    try {
        const std::size_t readable_past_end =
            content.token.capacity() -
            static_cast<std::size_t>(plain->data() + plain->size() - content.token.data());
        loaded = parse_decrypted_entries(*plain, readable_past_end, ids_repaired);
    } catch (...) {
        secure_wipe(content.token);
        forget_keys();
        throw;
    }
    secure_wipe(content.token);
    wipe_entries();
    entries = std::move(loaded);
    ++revision_;
    remember_file(stamp);
    if (ids_repaired || used_legacy) {
        try {
            save();
        } catch (...) {
            // A vault we could not bring up to date is not opened half-way.
            wipe_entries();
            forget_keys();
            throw;
        }
    }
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
    if (!verify_master_password(old_password)) throw VaultValueError(MSG_WRONG_OLD_PASSWORD);
    const std::string old_salt = salt ? *salt : _load_or_create_salt();
    const std::string new_salt = random_bytes(16);
    try {
        _crypto_dependencies();
        std::string new_key = _derive_key(new_password, new_salt);
        auto new_cipher = std::make_unique<Fernet>(new_key);
        const std::string token = _encrypt_entries(*new_cipher);
        _write_vault_atomic(token, new_salt);
        salt = new_salt;
        fernet = std::move(new_cipher);
        if (derived_key) secure_wipe(*derived_key);
        derived_key = std::move(new_key);
    } catch (...) {
        // The old salt, cipher and key were never replaced; only the salt needs restoring if a
        // lookup set it on the way.
        salt = old_salt;
        throw;
    }
}

void Vault::save() {
    if (!fernet) throw VaultStateError(MSG_NOT_UNLOCKED);
    const std::string token = _encrypt_entries(*fernet);
    _write_vault_atomic(token, _load_or_create_salt());
}

void Vault::lock() {
    wipe_entries();
    forget_keys();
    file_known_ = false;
}

// The search texts of a change are made before the save: a failed save takes the change back,
// and its revision makes the texts anew at the next search.

void Vault::add(PasswordEntry entry) {
    const bool texts = search_texts_current();
    const bool ids = id_index_current();
    ++revision_;
    entries.push_back(std::move(entry));
    if (texts) {
        search_texts_.push_back(search_text(entries.back()));
        search_texts_revision_ = revision_;
    }
    if (ids) {
        const std::pair<std::size_t, std::size_t> item{std::hash<std::string_view>()(entries.back().id),
                                                       entries.size() - 1};
        id_index_.insert(std::upper_bound(id_index_.begin(), id_index_.end(), item), item);
        id_index_revision_ = revision_;
    }
    try {
        save();
    } catch (...) {
        entries.pop_back();
        ++revision_;
        throw;
    }
}

void Vault::add_all(std::vector<PasswordEntry> new_entries) {
    const bool texts = search_texts_current();
    ++revision_;
    const std::size_t before = entries.size();
    entries.insert(entries.end(), std::make_move_iterator(new_entries.begin()),
                   std::make_move_iterator(new_entries.end()));
    if (texts) {
        for (std::size_t i = before; i < entries.size(); ++i)
            search_texts_.push_back(search_text(entries[i]));
        search_texts_revision_ = revision_;
    }
    try {
        save();
    } catch (...) {
        entries.resize(before);
        ++revision_;
        throw;
    }
}

std::optional<std::size_t> Vault::find_index_by_id(std::string_view entry_id) const {
    const std::hash<std::string_view> hash;
    if (!id_index_current()) {
        id_index_.clear();
        id_index_.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) id_index_.emplace_back(hash(entries[i].id), i);
        std::sort(id_index_.begin(), id_index_.end());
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
    const bool texts = search_texts_current();
    const auto index = find_index_by_id(entry_id);
    ++revision_;
    if (!index) throw VaultValueError(MSG_ENTRY_MISSING);
    id_index_revision_ = revision_;  // the record keeps its id and its place
    entry.id = std::string(entry_id);
    std::swap(entries[*index], entry);  // `entry` now holds the old record
    if (texts) {
        secure_wipe(search_texts_[*index]);
        search_texts_[*index] = search_text(entries[*index]);
        search_texts_revision_ = revision_;
    }
    try {
        save();
    } catch (...) {
        std::swap(entries[*index], entry);
        ++revision_;
        throw;
    }
}

void Vault::delete_entry(std::string_view entry_id) {
    const bool texts = search_texts_current();
    const auto index = find_index_by_id(entry_id);
    ++revision_;
    if (!index) throw VaultValueError(MSG_ENTRY_MISSING);
    PasswordEntry removed = std::move(entries[*index]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
    if (texts) {
        secure_wipe(search_texts_[*index]);
        search_texts_.erase(search_texts_.begin() + static_cast<std::ptrdiff_t>(*index));
        search_texts_revision_ = revision_;
    }
    try {
        save();
    } catch (...) {
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(*index), std::move(removed));
        ++revision_;
        throw;
    }
}

}  // namespace kalvor
