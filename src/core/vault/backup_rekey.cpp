// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/backup_rekey.hpp"

#include <map>
#include <memory>
#include <optional>

#include "core/vault/backups.hpp"
#include "core/vault/base64.hpp"
#include "core/vault/errors.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/kdf.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/secure.hpp"

namespace kalvor {
namespace {

// Ciphers of the old password for the salts met among the backups, derived once per salt and
// parameter set, and only when a backup needs them.
class OldPasswordKeys {
public:
    OldPasswordKeys(const std::string& password, const std::string& salt, const Fernet& cipher)
        : password_(password), salt_(salt), cipher_(cipher) {}

    // The payload of `token` decrypted with the old password for `salt`, or nullopt.
    std::optional<std::string> decrypt(const std::string& token, const std::string& salt) {
        std::optional<std::string> plain;
        if (salt == salt_) plain = cipher_.decrypt(token);
        if (!plain && salt != salt_)
            if (const Fernet* c = cipher(current_, salt, ARGON2_ITERATIONS, ARGON2_MEMORY_COST))
                plain = c->decrypt(token);
        if (!plain)
            if (const Fernet* c = cipher(legacy_, salt, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST))
                plain = c->decrypt(token);
        return plain;
    }

private:
    using Ciphers = std::map<std::string, std::unique_ptr<Fernet>>;  // null: the salt gives no key
    const std::string& password_;
    const std::string& salt_;
    const Fernet& cipher_;
    Ciphers current_, legacy_;

    const Fernet* cipher(Ciphers& ciphers, const std::string& salt, std::uint32_t iterations,
                         std::uint32_t memory) {
        auto it = ciphers.find(salt);
        if (it == ciphers.end()) {
            std::unique_ptr<Fernet> made;
            try {
                std::string raw = argon2id_raw(password_, salt, iterations, memory);
                std::string key = base64url_encode(raw);
                secure_wipe(raw);
                made = std::make_unique<Fernet>(key);
                secure_wipe(key);
            } catch (const std::exception&) {
                // A salt Argon2id refuses (too short) opens nothing.
            }
            it = ciphers.emplace(salt, std::move(made)).first;
        }
        return it->second.get();
    }
};

}  // namespace

BackupRekeyResult rekey_backups(const std::string& old_password, const std::string& old_salt,
                                const Fernet& old_cipher, const Fernet& new_cipher,
                                const std::string& new_salt, int lock_wait_ms) noexcept {
    BackupRekeyResult result;
    try {
        std::optional<DirectoryLock> lock;
        try {
            lock.emplace(LOCK_FILE(), lock_wait_ms);
        } catch (const VaultValueError&) {
            // Another writer is at work; every step below replaces or removes whole files.
        }
        OldPasswordKeys keys(old_password, old_salt, old_cipher);
        std::optional<std::string> legacy_salt;
        bool legacy_salt_read = false;
        for (const BackupInfo& backup : list_backups()) {
            std::optional<std::string> plain;
            try {
                VaultFileContent content = classify_vault_file(read_backup(backup.name));
                if (!content.salt) {
                    // A backup of a legacy file has its salt where the legacy layout keeps it.
                    if (!legacy_salt_read) {
                        legacy_salt_read = true;
                        try {
                            legacy_salt = read_salt_file();
                        } catch (const std::exception&) {
                        }
                    }
                    content.salt = legacy_salt.value_or(old_salt);
                }
                plain = keys.decrypt(content.token, *content.salt);
                secure_wipe(content.token);
            } catch (const std::exception&) {
                // Unreadable or damaged: nothing opens it, the old password neither.
            }
            if (!plain) {
                ++result.kept;
                continue;
            }
            try {
                replace_backup(backup.name, build_envelope(new_salt, new_cipher.encrypt(*plain)));
                ++result.rekeyed;
            } catch (const std::exception&) {
                remove_backup(backup.name);
                ++result.removed;
            }
            secure_wipe(*plain);
        }
    } catch (const std::exception&) {
        // No backups to list (out of memory, a directory that is no longer ours): nothing to do.
    }
    return result;
}

}  // namespace kalvor
