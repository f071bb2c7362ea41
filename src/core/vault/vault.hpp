// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/vault/backups.hpp"
#include "core/vault/entry.hpp"
#include "core/vault/errors.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/kdf.hpp"
#include "core/vault/merge.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/unique_fd.hpp"

namespace kalvor {

inline constexpr int VAULT_FILE_FORMAT_VERSION = 2;

// How long a writer waits for another one to finish before it refuses.
inline constexpr int VAULT_LOCK_WAIT_MS = 5000;
// The largest vault file that is read at all: 2 GiB, about 3.5 million typical records (10,000
// make about 5.7 MB, a million 585 MB). Its payload then stays below the 2 GiB that one call of
// the cipher takes.
inline constexpr std::size_t MAX_VAULT_FILE_BYTES = std::size_t{2} << 30;

// The in-memory vault: the records of the open vault and its key material. It is unlocked
// exactly when `fernet` is set. Every change rewrites the whole vault file atomically, one writer
// at a time; when another program changed the file meanwhile, the change is applied again to the
// file's records instead of overwriting them.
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

    // How long a write waits for another writer; a constant but for tests that cannot wait.
    int lock_wait_ms = VAULT_LOCK_WAIT_MS;

    // Grows with every change of `entries` made through the vault (unlock, lock, add, update,
    // delete, a reload), so that a reader holding positions into the list can tell it has changed
    // meanwhile. A change that could not be saved is taken back together with its revision: a
    // reader that began before it finds its positions valid again.
    std::uint64_t revision() const { return revision_; }

    // `search_text` of every record, in the order of `entries`: made once per unlock (at the first
    // search) and then only for the records that add, update and delete touch; wiped with the
    // records. A change of `entries` by any other way is noticed by the revision or the count and
    // makes them anew.
    const std::vector<std::string>& search_texts();
    // Starts making `search_texts` on another thread, so that the first search after the unlock of
    // a large vault finds them made. Whatever reads or changes them or the records (but reading the
    // records) waits for it to end first, so a search typed meanwhile takes them when they are done.
    void prepare_search_texts();

    // Runs the part of a write that encrypts and puts the file on the disk, and the key derivations
    // and the backups' re-encryption of a change of the master password. That part only reads the
    // records; what changes them is done on the calling thread before or after it. By default it
    // runs at once; the window runs it on another thread and keeps answering meanwhile.
    std::function<void(const std::function<void()>&)> write_runner;

    // Creates the vault when VAULT_FILE is missing, else opens it. Wrong password or damaged file:
    // VaultValueError, and the vault stays locked.
    void unlock(const std::string& master_password);
    bool verify_master_password(const std::string& master_password);
    // After the vault file, every backup the old password opens is re-encrypted under the new key
    // and salt (or removed when it cannot be rewritten), so that the old password opens nothing.
    void change_master_password(const std::string& old_password, const std::string& new_password);
    void save();
    void lock();

    // add, update, delete_entry and add_all save at once; when the save fails the change is taken
    // back in memory before the error reaches the caller. When another program changed the file
    // since this vault read or wrote it, the file's records are read with the installed key, the
    // change is applied to them by record id, and after the write the vault holds those records.
    // A change that cannot be applied there (the record was deleted meanwhile, another master
    // password, a file that no longer opens) is refused with a VaultValueError.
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
    // True when the last successful write applied its change to the records another program had
    // saved meanwhile: `entries` were replaced, and whoever shows them must show them anew.
    bool merged_other_changes() const { return merged_other_changes_; }
    // Versions of VAULT_FILE that another program put in place between the last write's look at the
    // file and its rename: each was merged into the records written (or, when it did not open, kept
    // in backups/ and listed as left). Empty after a write that met none.
    const ConflictMergeResult& displaced_versions() const { return displaced_; }
    // Called after a write that met such versions, when set.
    std::function<void(const ConflictMergeResult&)> displaced_observer;

    // Any vault file, read with the open vault's key when it has the vault's salt, else with a key
    // derived from `password` when one is given; nullopt when it does not open that way.
    std::optional<std::vector<PasswordEntry>> open_vault_file(const std::filesystem::path& file,
                                                              const std::string* password = nullptr);

    // True when VAULT_FILE is no longer the file this vault last read or wrote (a cheap stat).
    bool file_changed_elsewhere() const;
    // Takes the records of VAULT_FILE when another program changed it, read with the installed key
    // (no derivation) under the write lock. True when `entries` were replaced; false when nothing
    // changed, the file is gone (the next write puts it back) or the lock is busy for longer than
    // `wait_ms`. A file that no longer opens with the key is a VaultValueError and changes nothing.
    bool reload_if_changed(int wait_ms = 1000);

    // A change of the record list, made once more on the records read from a file that another
    // program changed. Throws VaultValueError when it cannot be made there.
    using RecordChange = std::function<void(std::vector<PasswordEntry>&)>;
    // Makes `records` the vault's records with one save; when another program changed the file
    // meanwhile, `reapply` is made on the file's records instead, and they are written. Taken back
    // when the save fails.
    void change_records(std::vector<PasswordEntry> records, const RecordChange& reapply);

    // Internals, public for the tests and tools that exercise the file format directly.
    std::pair<std::string, std::optional<std::string>> _read_vault_file();
    std::optional<std::string> _read_vault_salt();
    std::string _load_or_create_salt();
    std::string _derive_key(const std::string& master_password,
                            std::optional<std::string> salt_bytes = std::nullopt,
                            std::uint32_t iterations = ARGON2_ITERATIONS,
                            std::uint32_t memory_cost = ARGON2_MEMORY_COST);
    std::string _encrypt_entries(const Fernet& cipher);
    // Writes exactly this token; a file changed by another program is refused (MSG_FILE_CHANGED).
    void _write_vault_atomic(const std::string& token, const std::string& salt_bytes);
    // The one write of VAULT_FILE: under the lock, checks whether another program changed the file,
    // then (with `reapply`) applies the change to the file's records, and replaces the file with a
    // fresh temporary one. `make_token` encrypts the records that are to be written.
    void _write_vault_atomic(const std::string& salt_bytes,
                             const std::function<std::string(const std::vector<PasswordEntry>&)>& make_token,
                             const RecordChange* reapply);
    // Throws VaultStateError when Argon2id or Fernet do not work here.
    static void _crypto_dependencies();

private:
    std::uint64_t revision_ = 0;
    bool merged_other_changes_ = false;
    ConflictMergeResult displaced_;
    std::vector<std::string> search_texts_;
    // The revision at which search_texts_ was last brought up to date.
    std::uint64_t search_texts_revision_ = 0;
    bool search_texts_current() const {
        return search_texts_revision_ == revision_ && search_texts_.size() == entries.size();
    }
    void wipe_search_texts();
    // The thread prepare_search_texts started, joined by finish_search_texts.
    mutable std::thread search_texts_maker_;
    void finish_search_texts();
    const std::vector<std::string>& make_search_texts();
    void run_write(const std::function<void()>& work) {
        if (write_runner)
            write_runner(work);
        else
            work();
    }
    // (hash of the id, position) of every record, sorted, so that a lookup by id does not walk a
    // million records; made anew at the first lookup after a change it was not kept up with.
    mutable std::vector<std::pair<std::size_t, std::size_t>> id_index_;
    mutable std::uint64_t id_index_revision_ = ~std::uint64_t{0};
    bool id_index_current() const {
        return id_index_revision_ == revision_ && id_index_.size() == entries.size();
    }
    // After a change taken back with its revision: the revision could come again with other records.
    void forget_derived_lists();
    void forget_keys();
    void wipe_entries();
    // Derived keys by salt, for one listing or restore of backups; wiped by the caller.
    using BackupKeys = std::map<std::string, std::string>;
    std::optional<std::vector<PasswordEntry>> open_backup_file(const std::filesystem::path& file,
                                                               const std::string* password, bool try_legacy,
                                                               BackupKeys& keys);
    // The records of a vault file's content, with the vault's key or one derived from `password`
    // (also with the legacy parameters when `try_legacy`); nullopt when neither opens it.
    std::optional<std::vector<PasswordEntry>> open_file_content(VaultFileContent content,
                                                                const std::string* password, bool try_legacy,
                                                                BackupKeys& keys);
    void replace_entries(std::vector<PasswordEntry> records);
    // Saves `entries`, applying `change` once more to the file's records when another program
    // changed the file meanwhile.
    void commit(const RecordChange& change);
    // Writes `entries` with the current key; `change` (or none) as for `_write_vault_atomic`.
    void write_with_current_key(const RecordChange* change);
    std::string encrypt_records(const std::vector<PasswordEntry>& records, const Fernet& cipher) const;
    // Writes and syncs the vault file's bytes of `records` to the fresh temporary file `fd`.
    using FileWrite = std::function<void(int fd, const std::filesystem::path& temp,
                                         const std::vector<PasswordEntry>& records)>;
    // The one write of VAULT_FILE (as `_write_vault_atomic`), the file's bytes written by `write`.
    void write_vault_file(const FileWrite& write, const RecordChange* reapply);

    // Which VAULT_FILE this vault last read or wrote (device, inode, size, modification and change
    // times), or that there was none. Another program's atomic replace brings a new inode, a write
    // in place a new time or size. The file is kept open, so that its inode number cannot be given
    // to another file while we compare with it.
    struct FileStamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtime_ns = 0, ctime_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stamp_of(const struct stat& st);
    static std::optional<FileStamp> path_stamp(const std::filesystem::path& path);
    static FileStamp fd_stamp(int fd, const std::filesystem::path& path);
    std::optional<FileStamp> known_stamp_;
    UniqueFd known_fd_;
    bool file_known_ = false;
    void remember_file(int fd, std::optional<FileStamp> stamp);
    void forget_file();

    // The file a write expects to replace: whether the vault knows one at all (a vault that has read
    // nothing writes over whatever is there), its stamp (none: no file), and a descriptor open on it.
    struct ExpectedFile {
        bool known = false;
        std::optional<FileStamp> stamp;
        int fd = -1;
    };
    // How the written temporary file was put in place (vault_replace.cpp): over the expected file
    // (which is gone), over another version (now at the temporary file's name), or not at all
    // because another version stands there (the file system cannot exchange files).
    enum class Placed { over_expected, over_other, other_in_place };
    static Placed place_vault_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                   const ExpectedFile& expected);
    // The records of the vault file open at `fd`, read from its start with the installed key and
    // salt; nullopt when it does not open so.
    std::optional<std::vector<PasswordEntry>> records_of_fd(int fd);
    // The same from a file's bytes, which are taken over and wiped: an envelope with the vault's
    // salt, decoded, decrypted and read where it lies, as at the unlock. nullopt for anything else.
    std::optional<std::vector<PasswordEntry>> records_from_bytes(std::string bytes);
    // The records of a classified vault file (its token wiped afterwards): with the installed key when
    // it has the vault's salt (a legacy file counts as having it), else, and then also with the legacy
    // parameters, with a key derived from `password` when one is given. nullopt when it does not open.
    std::optional<std::vector<PasswordEntry>> records_of_content(VaultFileContent& content,
                                                                 const std::string* password);
    // Takes care of the version another program put in place during a write (`placed` says where it
    // is now): keeps it in backups/ and merges it into `records` (the records just written, made the
    // ones to write next) with the expected file's records as the base. False when it could not be
    // merged and was only kept; throws when it stands in place and does not open. When it stands in
    // place, it becomes `expected`.
    bool take_displaced_version(Placed placed, const std::optional<std::filesystem::path>& backup,
                                ExpectedFile& expected, std::optional<std::vector<PasswordEntry>>& records,
                                std::vector<UniqueFd>& held, int round);
    // Merging a displaced version needs records to write; the write of a ready token has none.
    bool merge_displaced_ = true;
    // The body of _write_vault_atomic that runs through `write_runner`; it leaves the merged records
    // it wrote, if any, in `written_merge_` for the caller's thread.
    void write_file(const FileWrite& write, const RecordChange* reapply);
    std::optional<std::vector<PasswordEntry>> written_merge_;

    // VAULT_FILE as it is now, opened and read; nullopt when there is none.
    struct CurrentFile {
        UniqueFd fd;
        FileStamp stamp;
        VaultFileContent content;
    };
    static std::optional<CurrentFile> read_current_file();
    // The records of VAULT_FILE read with the installed key and salt; nullopt when there is none.
    // On success the file is remembered through `opened`.
    std::optional<std::vector<PasswordEntry>> records_in_file(std::optional<CurrentFile>& opened) const;
};

}  // namespace kalvor
