#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/backups.hpp"
#include "vault/entry.hpp"
#include "vault/errors.hpp"
#include "vault/fernet.hpp"
#include "vault/kdf.hpp"
#include "vault/paths.hpp"

namespace kalvor {

inline constexpr int VAULT_FILE_FORMAT_VERSION = 2;

// The in-memory vault: the records of the open vault and its key material. It is unlocked
// exactly when `fernet` is set. Every change rewrites the whole vault file atomically.
class Vault {
public:
    // Creates APP_DIR (0700) if it is missing.
    Vault();
    ~Vault();
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    std::vector<PasswordEntry> entries;
    std::unique_ptr<Fernet> fernet;
    std::optional<std::string> salt;
    std::optional<std::string> derived_key;

    bool is_unlocked() const { return fernet != nullptr; }

    // Grows with every change of `entries` made through the vault (unlock, lock, add, update,
    // delete, and their rollback), so that a reader holding positions into the list can tell it
    // has changed meanwhile.
    std::uint64_t revision() const { return revision_; }

    // Creates the vault when VAULT_FILE is missing, else opens it. Wrong password or damaged file:
    // VaultValueError, and the vault stays locked.
    void unlock(const std::string& master_password);
    bool verify_master_password(const std::string& master_password);
    void change_master_password(const std::string& old_password, const std::string& new_password);
    void save();
    void lock();

    // add, update, delete_entry and add_all save at once; when the save fails the change is taken
    // back in memory before the error reaches the caller.
    void add(PasswordEntry entry);
    void add_all(std::vector<PasswordEntry> new_entries);
    std::optional<std::size_t> find_index_by_id(std::string_view entry_id) const;
    PasswordEntry* find_by_id(std::string_view entry_id);
    void update(std::string_view entry_id, PasswordEntry entry);
    // `delete` in the vocabulary of the program; the word is reserved in C++.
    void delete_entry(std::string_view entry_id);

    // Backups of the vault file (vault/backups.hpp), read while the vault is open. A backup that
    // has the open vault's salt opens with its key; any other is tried with a key derived from
    // `password`, when one is given (a backup written before a change of the master password).
    // nullopt when it does not open; VaultValueError for a name that is no backup, VaultStateError
    // on a locked vault.
    std::optional<std::vector<PasswordEntry>> open_backup(std::string_view name,
                                                          const std::string* password = nullptr);
    // The record counts of `backups`, in their order, of those that open as above; one key
    // derivation per distinct salt, and only the current parameters.
    std::vector<std::optional<std::size_t>> backup_record_counts(const std::vector<BackupInfo>& backups,
                                                                 const std::string* password = nullptr);
    // Makes `records` the vault's records with one save (so the file it replaces becomes a backup in
    // turn); when the save fails the previous records come back.
    void restore_entries(std::vector<PasswordEntry> records);

    // Internals, public for the tests and tools that exercise the file format directly.
    std::pair<std::string, std::optional<std::string>> _read_vault_file();
    std::optional<std::string> _read_vault_salt();
    std::string _load_or_create_salt();
    std::string _derive_key(const std::string& master_password,
                            std::optional<std::string> salt_bytes = std::nullopt,
                            std::uint32_t iterations = ARGON2_ITERATIONS,
                            std::uint32_t memory_cost = ARGON2_MEMORY_COST);
    std::string _encrypt_entries(const Fernet& cipher);
    void _write_vault_atomic(const std::string& token, const std::string& salt_bytes);
    // Throws VaultStateError when Argon2id or Fernet do not work here.
    static void _crypto_dependencies();

private:
    std::uint64_t revision_ = 0;
    void forget_keys();
    void wipe_entries();
    // Derived keys by salt, for one listing or restore of backups; wiped by the caller.
    using BackupKeys = std::map<std::string, std::string>;
    std::optional<std::vector<PasswordEntry>> open_backup_file(const std::filesystem::path& file,
                                                               const std::string* password, bool try_legacy,
                                                               BackupKeys& keys);
    // Which VAULT_FILE this vault last read or wrote (device, inode, size, modification time), or
    // that there was none; a write refuses to replace a file another program has changed since.
    // Another program's atomic replace brings a new inode, a write in place a new time or size.
    struct FileStamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtime_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
    std::optional<FileStamp> known_stamp_;
    bool file_known_ = false;
    void remember_file(std::optional<FileStamp> stamp);
    void check_file_unchanged();
};

}  // namespace kalvor
