/*
 * Holds the password records in memory while the vault is open and keeps them on disk as one
 * encrypted file. unlock derives the key from the master password, decrypts the file and fills
 * entries. The editing methods change entries first and then call save, which encrypts the whole
 * list and replaces the file; if save throws, they put the list back. The file's stamp, taken at
 * unlock and after each write, makes a save refuse when something else has changed the file. lock
 * and the destructor wipe the records and the key.
 */
#include "vault/vault.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "vault/backups.hpp"
#include "vault/base64.hpp"
#include "vault/crypto_check.hpp"
#include "vault/file_io.hpp"
#include "vault/payload.hpp"
#include "vault/secure.hpp"

namespace kalvor {
namespace {

// Reads errno itself, so a caller that runs another system call first must put the value back.
[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// On failure it closes fd before it throws, so the caller must not close it again. A write may
// take fewer bytes than asked; the loop goes on from done.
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

// No value means either that there is no vault file or that it is a legacy file, which carries no
// salt.
std::optional<std::string> Vault::_read_vault_salt() {
    if (!std::filesystem::exists(VAULT_FILE())) return std::nullopt;
    return _read_vault_file().second;
}

// Looks in order at the salt in memory, the vault file, the separate salt file, and last makes 16
// random bytes. A new salt is kept only in memory here; it reaches the disk inside the envelope of
// the next write.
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

// A salt passed in is used as it is and leaves the member alone; without one, the lookup may set
// the member. The result is base64url text, the form in which Fernet takes its keys.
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

// The whole list is encrypted anew on each call, and the plain JSON is wiped before the token is
// handed back.
std::string Vault::_encrypt_entries(const Fernet& cipher) {
    std::string payload = serialize_entries(entries);
    std::string token = cipher.encrypt(payload);
    secure_wipe(payload);
    return token;
}

// Identifies one state of a file by device, inode, size and modification time in nanoseconds: 5 s
// and 7 ns give 5000000007. A missing file is a state too, returned as no value; any other error
// throws.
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

// An empty stamp says that the file is known to be missing, which differs from file_known_ being
// false, when nothing is known at all.
void Vault::remember_file(std::optional<FileStamp> stamp) {
    file_known_ = true;
    known_stamp_ = stamp;
}

// Comparing the optionals also catches a file that appeared where none was, and one that has
// vanished.
void Vault::check_file_unchanged() {
    if (!file_known_) return;  // nothing was read yet: a first write of a fresh vault object
    if (file_stamp(VAULT_FILE()) != known_stamp_) throw VaultValueError(MSG_FILE_CHANGED);
}

// Until the rename the old vault file stays untouched, so an error before it costs no data. The
// order is stamp check, temporary file, sync, backup, rename, directory sync.
void Vault::_write_vault_atomic(const std::string& token, const std::string& salt_bytes) {
    check_file_unchanged();
    const std::string envelope = build_envelope(salt_bytes, token);
    const auto temp = TEMP_VAULT_FILE();
    const auto target = VAULT_FILE();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("Nelze zapsat soubor", temp);
    // The mode given to open applies only to a file it creates; fchmod also covers a temporary
    // file left from earlier. The comma runs write_all before fsync. If write_all throws, it has
    // closed fd and this block is skipped.
    if (::fchmod(fd, 0600) != 0 || (write_all(fd, envelope, temp), ::fsync(fd) != 0)) {
        const int err = errno;
        ::close(fd);
        errno = err;
        throw_errno("Nelze zapsat soubor", temp);
    }
    if (::close(fd) != 0) throw_errno("Nelze zapsat soubor", temp);
    const auto written = file_stamp(temp);  // the rename keeps inode, size and time
    // The file about to be replaced stays as a backup; a write that fails keeps none.
    const auto backup = keep_backup_of_vault_file();
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Kept because discard_backup may change errno.
        const int err = errno;
        if (backup) discard_backup(*backup);
        errno = err;
        throw_errno("Nelze nahradit soubor", target);
    }
    // Without syncing the directory a power loss could bring the old file back after a save
    // the user has already been told about.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place here, so a directory that cannot be opened or synced does
    // not fail the save.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // Without this the next save would take the program's own write for a foreign change and
    // refuse.
    remember_file(written);
    prune_backups();
}

void Vault::forget_keys() {
    fernet.reset();
    // Wiped before the reset, which would free the text without overwriting it.
    if (derived_key) secure_wipe(*derived_key);
    derived_key.reset();
}

namespace {

// clear alone would release the strings with their contents still in memory, so each field is
// overwritten first.
void wipe_records(std::vector<PasswordEntry>& records) {
    for (auto& e : records) {
        secure_wipe(e.title);
        secure_wipe(e.username);
        secure_wipe(e.password);
        secure_wipe(e.url);
        secure_wipe(e.note);
        secure_wipe(e.category);
        secure_wipe(e.id);
    }
    records.clear();
}

// Only the keys are secret; the salts stand in plain form in the vault files.
void wipe_keys(std::map<std::string, std::string>& keys) {
    for (auto& [salt_bytes, key] : keys) secure_wipe(key);
    keys.clear();
}

}  // namespace

// Raises revision_ even when the list is already empty.
void Vault::wipe_entries() {
    ++revision_;
    wipe_records(entries);
}

// With no vault file it starts an empty vault under this password and writes it at once. Otherwise
// it tries the current Argon2 costs, then the legacy ones, and loads the records from whichever
// key fits.
void Vault::unlock(const std::string& master_password) {
    _crypto_dependencies();
    if (!std::filesystem::exists(VAULT_FILE())) {
        // Called without a salt, so the lookup stores the one it used in the member, and save
        // writes that same salt into the envelope.
        std::string key = _derive_key(master_password);
        auto cipher = std::make_unique<Fernet>(key);
        wipe_entries();
        fernet = std::move(cipher);
        derived_key = std::move(key);
        // Records that there was no file: if one appears before the save, the save refuses instead
        // of overwriting it.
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
    // A legacy file has no salt of its own, so the lookup supplies it.
    const std::string salt_in_use = content.salt ? *content.salt : _load_or_create_salt();

    std::string key = _derive_key(master_password, salt_in_use);
    fernet = std::make_unique<Fernet>(key);
    derived_key = std::move(key);

    // No value means that the key does not fit the token.
    std::optional<std::string> plain = fernet->decrypt(content.token);
    bool used_legacy = false;
    if (!plain) {
        // Same password and salt with the older costs. The member fernet keeps the key of the
        // current costs, so the save at the end writes the file in the current form.
        std::string legacy_key =
            _derive_key(master_password, salt_in_use, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST);
        const Fernet legacy_cipher(legacy_key);
        secure_wipe(legacy_key);
        plain = legacy_cipher.decrypt(content.token);
        if (!plain) {
            // A wrong password leaves the vault locked, even if it was open before the call.
            forget_keys();
            wipe_entries();
            throw VaultValueError(MSG_INVALID_MASTER_PASSWORD);
        }
        used_legacy = true;
    }
    // Set before the save below, which writes this salt beside a token made with the key derived
    // from it.
    salt = salt_in_use;

    bool ids_repaired = false;
    std::vector<PasswordEntry> loaded;
    try {
        loaded = parse_decrypted_entries(*plain, ids_repaired);
    } catch (...) {
        secure_wipe(*plain);
        forget_keys();
        throw;
    }
    secure_wipe(*plain);
    // The old records go only once the new ones have been parsed.
    wipe_entries();
    entries = std::move(loaded);
    // Raised once more because wipe_entries counted only the emptying, not the new content.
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

// Derives the key again and compares it with the one in use, so it costs a full Argon2id run. A
// locked vault and any exception on the way both give false.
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

// The file is written under a fresh salt and key before the members change, so a failed write
// leaves the open vault on the old password.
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

// Needs an unlocked vault. The salt written is the one the present key was derived from, which the
// next unlock needs to get the same key.
void Vault::save() {
    if (!fernet) throw VaultStateError(MSG_NOT_UNLOCKED);
    const std::string token = _encrypt_entries(*fernet);
    _write_vault_atomic(token, _load_or_create_salt());
}

void Vault::lock() {
    wipe_entries();
    forget_keys();
    // The next unlock takes a new stamp; until then no state of the file counts as known.
    file_known_ = false;
}

// revision_ rises before the list changes and stays raised if the save fails and the record is
// taken out again.
void Vault::add(PasswordEntry entry) {
    ++revision_;
    entries.push_back(std::move(entry));
    try {
        save();
    } catch (...) {
        entries.pop_back();
        throw;
    }
}

// One save covers the whole batch, so either all records are kept or none: 3 records plus 2 new
// make 5, and a failed save cuts the list back to 3.
void Vault::add_all(std::vector<PasswordEntry> new_entries) {
    ++revision_;
    const std::size_t before = entries.size();
    entries.insert(entries.end(), std::make_move_iterator(new_entries.begin()),
                   std::make_move_iterator(new_entries.end()));
    try {
        save();
    } catch (...) {
        entries.resize(before);
        throw;
    }
}

// A linear search; with duplicate ids the first record wins.
std::optional<std::size_t> Vault::find_index_by_id(std::string_view entry_id) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == entry_id) return i;
    return std::nullopt;
}

// The pointer leads into entries, so it holds only until the list is next changed or wiped.
PasswordEntry* Vault::find_by_id(std::string_view entry_id) {
    const auto index = find_index_by_id(entry_id);
    return index ? &entries[*index] : nullptr;
}

void Vault::update(std::string_view entry_id, PasswordEntry entry) {
    ++revision_;
    const auto index = find_index_by_id(entry_id);
    if (!index) throw VaultValueError(MSG_ENTRY_MISSING);
    // The record keeps its id whatever the caller put into the new one.
    entry.id = std::string(entry_id);
    std::swap(entries[*index], entry);  // `entry` now holds the old record
    try {
        save();
    } catch (...) {
        std::swap(entries[*index], entry);
        throw;
    }
}

void Vault::delete_entry(std::string_view entry_id) {
    ++revision_;
    const auto index = find_index_by_id(entry_id);
    if (!index) throw VaultValueError(MSG_ENTRY_MISSING);
    // Kept with its index until the save succeeds, so that a failure puts the record back in its
    // old place.
    PasswordEntry removed = std::move(entries[*index]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
    try {
        save();
    } catch (...) {
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(*index), std::move(removed));
        throw;
    }
}

// Tries up to three keys: the open vault's own, one from the password at the current costs, and
// one at the legacy costs. Returns no value when none fits; an unreadable file or a bad payload
// throws. The open vault's entries and keys are not changed.
std::optional<std::vector<PasswordEntry>> Vault::open_backup_file(const std::filesystem::path& file,
                                                                  const std::string* password,
                                                                  bool try_legacy, BackupKeys& keys) {
    if (!fernet || !salt) throw VaultStateError(MSG_NOT_UNLOCKED);
    VaultFileContent content = classify_vault_file(read_whole_file(file));
    // A backup of a legacy file has its salt where the legacy layout keeps it.
    std::string backup_salt = content.salt                           ? *content.salt
                              : std::filesystem::exists(SALT_FILE()) ? read_whole_file(SALT_FILE())
                                                                     : *salt;
    const bool same_salt = backup_salt == *salt;
    std::optional<std::string> plain;
    if (same_salt) plain = fernet->decrypt(content.token);
    // A password change always takes a new salt, so a backup with another salt needs its own key.
    // With the same salt the open key has already been tried.
    if (!plain && password && !same_salt) {
        // One Argon2id run serves every backup with this salt: ten backups sharing a salt cost one
        // derivation. The caller owns the cache and wipes it.
        auto it = keys.find(backup_salt);
        if (it == keys.end()) it = keys.emplace(backup_salt, _derive_key(*password, backup_salt)).first;
        plain = Fernet(it->second).decrypt(content.token);
    }
    // Also covers a backup made when unlock moved a legacy file to the current costs: the salt
    // stayed the same, but the key did not.
    if (!plain && password && try_legacy) {
        std::string legacy_key =
            _derive_key(*password, backup_salt, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST);
        plain = Fernet(legacy_key).decrypt(content.token);
        secure_wipe(legacy_key);
    }
    if (!plain) return std::nullopt;
    bool ids_repaired = false;
    try {
        auto records = parse_decrypted_entries(*plain, ids_repaired);
        secure_wipe(*plain);
        return records;
    } catch (...) {
        secure_wipe(*plain);
        throw;
    }
}

// The temporary keys are wiped on success and on failure alike. The caller gets plain records and
// has to wipe them.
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

// The result has one element per backup, in the same order. Legacy costs are not tried, which
// saves a second derivation for each backup that does not open.
std::vector<std::optional<std::size_t>> Vault::backup_record_counts(const std::vector<BackupInfo>& backups,
                                                                    const std::string* password) {
    if (!fernet) throw VaultStateError(MSG_NOT_UNLOCKED);
    BackupKeys keys;
    std::vector<std::optional<std::size_t>> counts;
    for (const auto& backup : backups) {
        std::optional<std::size_t> count;
        try {
            if (auto records = open_backup_file(BACKUP_DIR() / backup.name, password, false, keys)) {
                count = records->size();
                // Only the number is needed, so the plain records are wiped at once.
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

// Replaces the whole list and saves it. Whichever list loses is wiped: the previous one after a
// successful save, the restored one after a failure.
void Vault::restore_entries(std::vector<PasswordEntry> records) {
    ++revision_;
    std::swap(entries, records);  // `records` now holds the previous ones
    try {
        save();
    } catch (...) {
        // Swapped back first, so that the wipe hits the rejected records and not the ones still in
        // use.
        std::swap(entries, records);
        wipe_records(records);
        throw;
    }
    wipe_records(records);
}

}  // namespace kalvor
