// SPDX-License-Identifier: GPL-3.0-or-later
// Files of hostile sizes in the data directory cost little: a size no file of its format can have
// is refused before it is read, and a vault that does not open is refused after one read of it.

#include <unistd.h>

#include "core/vault/backups.hpp"
#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

using CliHostileSizes = CliVaultTest;

// A file of `bytes` zeros that takes no room on the disk.
void make_sparse(const std::filesystem::path& path, off_t bytes) {
    std::filesystem::remove(path);
    write_file(path, "");
    ASSERT_EQ(::truncate(path.c_str(), bytes), 0) << path;
}

// prlimit takes the limit in bytes (it reads no unit suffix).
CliOptions address_space_limit(const std::string& limit) {
    CliOptions options;
    options.prefix = {"prlimit", "--as=" + limit, "--"};
    return options;
}

// 1.9 GiB of zeros as the vault file, read under an address-space limit of 1.3 times its size (the
// key derivations of a wrong password take 320 MiB of it): the refusal is the vault's own message,
// not a failed allocation or a killed process.
TEST_F(CliHostileSizes, AHugeSparseVaultFileIsRefusedWithinLittleMoreThanItsSize) {
    const off_t size = off_t{1900} << 20;
    make_sparse(VAULT_FILE(), size);
    const CliResult r = run_cli_lines({"ls"}, {MASTER}, address_space_limit(std::to_string(size / 10 * 13)));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "Neplatné hlavní heslo nebo poškozený kalvor.\n");
    EXPECT_EQ(r.out, "");
}

// Sizes no file of its kind can have are refused before anything is read: under a limit far
// below the file's size, each ends in a clear message.
TEST_F(CliHostileSizes, SaltAndBackupFilesLargerThanTheirFormatHoldsAreRefusedUnread) {
    const CliOptions small = address_space_limit(std::to_string(std::size_t{1500} << 20));
    // A backup larger than any vault file; and a link where a backup should be is no backup.
    {
        Vault vault;
        vault.unlock(MASTER);
        vault.save();
    }
    const std::string huge_backup = "vault-20200101-000000-000.dat";
    make_sparse(BACKUP_DIR() / huge_backup, off_t{3} << 30);
    const std::string linked_backup = "vault-20200101-000000-001.dat";
    std::filesystem::create_symlink(VAULT_FILE(), BACKUP_DIR() / linked_backup);
    const CliResult restored = run_cli_lines({"restore", huge_backup}, {MASTER}, small);
    EXPECT_EQ(restored.status, 1);
    EXPECT_EQ(restored.err, "Nelze přečíst zálohu " + (BACKUP_DIR() / huge_backup).string() +
                                ": soubor je příliš velký.\n");
    const CliResult linked = run_cli_lines({"restore", linked_backup}, {MASTER}, small);
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err, "Záloha " + linked_backup + " neexistuje.\n");
    const CliResult listed = run_cli_lines({"backups"}, {MASTER}, small);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(huge_backup + "\t2020-01-01 00:00:00\t3221225472\t-\n"), std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.out.find(linked_backup), std::string::npos) << listed.out;

    // A 200 MiB salt file, for a new vault and for a legacy one.
    make_sparse(SALT_FILE(), off_t{200} << 20);
    const std::string salt_refused =
        "Nelze přečíst soubor " + SALT_FILE().string() + ": soubor je příliš velký.\n";
    write_file(VAULT_FILE(), "gAAAAAB-not-a-token");
    const CliResult legacy = run_cli_lines({"ls"}, {MASTER}, small);
    EXPECT_EQ(legacy.status, 1);
    EXPECT_EQ(legacy.err, salt_refused);
    std::filesystem::remove(VAULT_FILE());
    const CliResult created = run_cli_lines({"init"}, {MASTER, MASTER}, small);
    EXPECT_EQ(created.status, 1);
    EXPECT_EQ(created.err, salt_refused);
    EXPECT_FALSE(std::filesystem::exists(VAULT_FILE()));
}

}  // namespace
}  // namespace kalvor::testing
