// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace kalvor {

enum class VaultFolderMove {
    Unchanged,       // the folder is the vault's folder already
    OpenedExisting,  // the folder holds a vault of its own, which is the vault from now on
    CopiedIn,        // the folder had none: the current vault file (if any) was copied in
};

// Makes `dir` the vault folder of LOCATION_FILE (APP_DIR removes the file): a folder that holds a
// vault.dat keeps it and that vault is used from now on; into any other the current vault file is
// copied (and the legacy salt file, when there is one) through a fresh temporary file, fsync and
// rename under the new folder's lock, so that a sync engine never sees half a vault. Throws
// VaultStateError when the folder cannot be used (check_vault_dir), FileError when a write fails;
// LOCATION_FILE is written last, so a failure leaves the vault where it was.
VaultFolderMove move_vault_to(const std::filesystem::path& dir);

}  // namespace kalvor
