// SPDX-License-Identifier: GPL-3.0-or-later
// The saves a user waits for, in a fresh process as the window and the CLI run them: the vault in
// $HOME unlocked, one record changed (the first save after the unlock, to the disk, fsync
// included), then SAVES - 1 more saves; then an import of 10,000 records (one more save). After
// each step the process's resident memory. Last, in the same process and on the same disk, the
// save's floor (bench/save_floor.hpp) for a payload and a file of this vault's sizes. One line of
// NAME=VALUE pairs, for bench/first_save.sh:
//   HOME=/tmp/big kalvor_bench_first_save 'master password' [SAVES]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_records.hpp"
#include "save_floor.hpp"
#include "vault/memory.hpp"
#include "vault/payload.hpp"
#include "vault/vault.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const char* name) {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PASSWORD [SAVES]\n", argv[0]);
        return 2;
    }
    const int saves = argc == 3 ? std::max(1, std::atoi(argv[2])) : 10;
    kalvor::keep_large_buffers_in_heap();  // as both programs do first thing
    kalvor::Vault vault;
    auto start = clock_type::now();
    vault.unlock(argv[1]);
    const double unlock_ms = ms_since(start);
    const long rss_unlock = status_kb("VmRSS");

    kalvor::PasswordEntry changed = vault.entries.front();
    changed.note = "Změněno před uložením";
    start = clock_type::now();
    vault.update(changed.id, changed);
    const double first_save_ms = ms_since(start);
    const long rss_first_save = status_kb("VmRSS");

    std::vector<double> later;
    for (int i = 1; i < saves; ++i) {
        start = clock_type::now();
        vault.save();
        later.push_back(ms_since(start));
    }
    std::sort(later.begin(), later.end());
    const double later_ms = later.empty() ? first_save_ms : later[later.size() / 2];
    const long rss_saves = status_kb("VmRSS");

    start = clock_type::now();
    vault.add_all(bench::typical_records(10000));
    const double import_ms = ms_since(start);
    const long rss_import = status_kb("VmRSS");
    const long peak = status_kb("VmHWM");

    // The floor for this vault's sizes, its buffers touched before the clock runs.
    const std::size_t payload_size = kalvor::serialize_entries(vault.entries).size();
    std::string payload(payload_size + 16, 'p');
    std::ifstream file(kalvor::VAULT_FILE(), std::ios::binary);
    const std::string file_bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const bench::SaveFloor floor =
        bench::measure_save_floor(payload, payload_size, file_bytes, kalvor::VAULT_FILE().parent_path());

    std::printf(
        "records=%zu file_MB=%.1f unlock_ms=%.0f first_save_ms=%.0f later_save_ms=%.0f import_ms=%.0f "
        "floor_ms=%.0f floor_encrypt_mac_ms=%.0f floor_write_sync_ms=%.0f first_save_over_floor=%.2f "
        "later_save_over_floor=%.2f rss_unlock_MB=%.0f rss_first_save_MB=%.0f rss_saves_MB=%.0f "
        "rss_import_MB=%.0f peak_MB=%.0f\n",
        vault.entries.size(), static_cast<double>(file_bytes.size()) / 1e6, unlock_ms, first_save_ms, later_ms,
        import_ms, floor.total_ms(), floor.encrypt_mac_ms, floor.write_sync_ms, first_save_ms / floor.total_ms(),
        later_ms / floor.total_ms(), rss_unlock / 1024.0, rss_first_save / 1024.0, rss_saves / 1024.0,
        rss_import / 1024.0, peak / 1024.0);
    return 0;
}
