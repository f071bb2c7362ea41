// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a vault of N typical records into $HOME under the given master password, for measuring
// the programs themselves on a large vault (`kalvor-cli ls`, the window):
//   HOME=/tmp/big kalvor_bench_make_vault 1000000 'master password'
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_records.hpp"
#include "core/vault/vault.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RECORDS PASSWORD\n", argv[0]);
        return 2;
    }
    kalvor::Vault vault;
    vault.unlock(argv[2]);
    vault.entries = bench::typical_records(std::atoi(argv[1]));
    vault.save();
    std::printf("%zu records in %s\n", vault.entries.size(), kalvor::VAULT_FILE().c_str());
    return 0;
}
