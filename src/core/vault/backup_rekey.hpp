// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A change of master password retires the old one everywhere: the backups it opens are
// re-encrypted under the new key, so that restoring one keeps working with the password the user
// now knows, and a leaked old password opens nothing any more.

#include <cstddef>
#include <string>

#include "core/vault/fernet.hpp"

namespace kalvor {

struct BackupRekeyResult {
    std::size_t rekeyed = 0;  // re-encrypted under the new key and salt
    std::size_t removed = 0;  // opened with the old password but could not be rewritten: removed
    std::size_t kept = 0;     // did not open with the old password (an older one, or damaged): left
};

// Every backup in BACKUP_DIR that opens with `old_password` (with `old_cipher` where it has
// `old_salt`, else with a key derived for its own salt, the current parameters first, then the
// legacy ones) is replaced, whole or not at all, by an envelope of its same payload encrypted with
// `new_cipher` under `new_salt`; one that cannot be replaced is removed. A backup of a legacy file
// takes its salt from SALT_FILE. Never throws: the change of password it follows has succeeded.
// Holds the vault's write lock while it works when it gets it within `lock_wait_ms`.
BackupRekeyResult rekey_backups(const std::string& old_password, const std::string& old_salt,
                                const Fernet& old_cipher, const Fernet& new_cipher,
                                const std::string& new_salt, int lock_wait_ms) noexcept;

}  // namespace kalvor
