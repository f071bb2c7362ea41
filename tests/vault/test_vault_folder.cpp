// SPDX-License-Identifier: GPL-3.0-or-later
// Moving the vault to a folder of the user's choice.

#include <gtest/gtest.h>

#include "core/vault/paths.hpp"
#include "core/vault/vault.hpp"
#include "core/vault/vault_folder.hpp"
#include "support/temp_home.hpp"

namespace kalvor::testing {
namespace {

namespace fs = std::filesystem;

// Moves the vault between folders and checks by file content which copy is in use afterwards. An
// empty target receives a copy, a target that already has a vault keeps its own, and the current
// folder is left alone. The steps build on one another, since each move starts from the folder
// chosen by the last.
TEST(VaultFolder, AnEmptyFolderGetsACopyAFolderWithAVaultKeepsItsOwn) {
    TempHome home;
    {
        Vault vault;
        vault.unlock("heslo první");
        vault.add(PasswordEntry("Pošta", "jana", "tajné"));
    }
    const std::string original = read_file(VAULT_FILE());
    const fs::path empty = home.path() / "empty";
    const fs::path full = home.path() / "full";
    fs::create_directory(empty);
    fs::create_directory(full);

    EXPECT_EQ(move_vault_to(empty), VaultFolderMove::CopiedIn);
    EXPECT_EQ(VAULT_DIR(), empty);
    EXPECT_EQ(read_file(empty / "vault.dat"), original);
    EXPECT_EQ(read_file(APP_DIR() / "vault.dat"), original) << "the old place keeps its file";
    EXPECT_FALSE(fs::exists(empty / "~vault.dat.tmp"));
    EXPECT_EQ(move_vault_to(empty), VaultFolderMove::Unchanged);

    // Not a readable vault at all: the move goes by the file's presence and neither opens nor
    // overwrites it.
    write_file(full / "vault.dat", "someone else's vault");
    EXPECT_EQ(move_vault_to(full), VaultFolderMove::OpenedExisting);
    EXPECT_EQ(VAULT_DIR(), full);
    EXPECT_EQ(read_file(full / "vault.dat"), "someone else's vault");

    // Back to the default: the location file goes.
    EXPECT_EQ(move_vault_to(APP_DIR()), VaultFolderMove::OpenedExisting);
    EXPECT_FALSE(fs::exists(LOCATION_FILE()));
    Vault vault;
    // The default folder kept its file through all the moves, so the original password and record
    // still work.
    vault.unlock("heslo první");
    EXPECT_EQ(vault.entries.size(), 1u);
}

TEST(VaultFolder, ALegacyVaultTakesItsSaltFileAlongAndARefusedFolderChangesNothing) {
    TempHome home;
    {
        Vault vault;
        vault.unlock("heslo první");
    }
    // The legacy layout: the token alone, the salt beside it.
    const auto [token, salt] = Vault()._read_vault_file();
    write_file(VAULT_FILE(), token);
    write_file(SALT_FILE(), *salt);
    const fs::path target = home.path() / "target";
    fs::create_directory(target);
    ASSERT_EQ(move_vault_to(target), VaultFolderMove::CopiedIn);
    EXPECT_EQ(read_file(target / "salt.bin"), *salt);
    Vault reopened;
    // Opens only if salt.bin came along, because a bare token does not carry its salt.
    EXPECT_NO_THROW(reopened.unlock("heslo první"));

    const fs::path open_to_all = home.path() / "open";
    fs::create_directory(open_to_all);
    // Grants write access to everyone, which makes the folder unacceptable as a vault's home.
    fs::permissions(open_to_all, fs::perms::all);
    EXPECT_THROW(move_vault_to(open_to_all), VaultStateError);
    // The refusal comes before the location is switched or a file is copied, so the previous
    // folder stays in use.
    EXPECT_EQ(VAULT_DIR(), target);
    EXPECT_TRUE(fs::is_empty(open_to_all));
}

}  // namespace
}  // namespace kalvor::testing
