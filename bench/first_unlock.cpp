// SPDX-License-Identifier: GPL-3.0-or-later
// The unlock a user waits for: the first one in a fresh process, whose buffers the system has yet
// to map, unlike the repeated unlocks of kalvor_bench_vault. Opens the vault in $HOME once,
// then times one derivation on its own (its memory mapped by then, so the figure beyond the
// derivation errs high) and prints both with the process's peak memory:
//   HOME=/tmp/big kalvor_bench_first_unlock 'master password'
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/vault/memory.hpp"
#include "core/vault/vault.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string peak_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PASSWORD\n", argv[0]);
        return 2;
    }
    kalvor::keep_large_buffers_in_heap();  // as both programs do first thing
    kalvor::Vault vault;
    const auto start = std::chrono::steady_clock::now();
    vault.unlock(argv[1]);
    const double whole = ms_since(start);
    const auto derive_start = std::chrono::steady_clock::now();
    vault._derive_key(argv[1], *vault.salt);
    const double derivation = ms_since(derive_start);
    std::printf("%zu records: unlock %.0f ms, derivation %.0f ms, beyond it %.0f ms, peak memory%s\n",
                vault.entries.size(), whole, derivation, whole - derivation, peak_memory().c_str());
    return 0;
}
