// SPDX-License-Identifier: GPL-3.0-or-later
// The saves a user waits for, in a fresh process as the window and the CLI run them: the vault in
// $HOME unlocked, one record changed (the first save after the unlock, to the disk, fsync
// included), then SAVES - 1 more saves; then an import of 10,000 records (one more save). After
// each step the process's resident memory. The save's floor (bench/save_floor.hpp) for a payload
// and a file of this vault's sizes is measured in the same process and on the same disk just
// before and just after the first save, and after the later ones (the disk's pace moves from one
// second to the next); `floor_ms` is the median of the three. One line of NAME=VALUE pairs, for
// bench/first_save.sh:
//   HOME=/tmp/big kalvor_bench_first_save 'master password' [SAVES]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "bench_records.hpp"
#include "core/vault/memory.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/vault.hpp"
#include "save_floor.hpp"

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

int run(int argc, char** argv) {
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
    const std::size_t records = vault.entries.size();

    // The floor for this vault's sizes (its buffers apart from the heap).
    const std::size_t payload_size = kalvor::serialize_entries(vault.entries).size();
    struct stat file {};
    ::stat(kalvor::VAULT_FILE().c_str(), &file);
    const auto file_size = static_cast<std::size_t>(file.st_size);
    // The floor's own buffers are not the program's memory: the peak is taken before each floor and
    // set back to the resident memory after it.
    long peak = 0;
    const auto floor = [&] {
        peak = std::max(peak, status_kb("VmHWM"));
        const auto measured =
            bench::measure_save_floor(payload_size, file_size, kalvor::VAULT_FILE().parent_path());
        std::ofstream("/proc/self/clear_refs") << "5";
        return measured;
    };
    std::vector<bench::SaveFloor> floors{floor()};

    kalvor::PasswordEntry changed = vault.entries.front();
    changed.note = "Změněno před uložením";
    start = clock_type::now();
    vault.update(changed.id, changed);
    const double first_save_ms = ms_since(start);
    const long rss_first_save = status_kb("VmRSS");
    floors.push_back(floor());

    std::vector<double> later;
    for (int i = 1; i < saves; ++i) {
        start = clock_type::now();
        vault.save();
        later.push_back(ms_since(start));
    }
    std::sort(later.begin(), later.end());
    const double later_ms = later.empty() ? first_save_ms : later[later.size() / 2];
    const long rss_saves = status_kb("VmRSS");
    floors.push_back(floor());
    std::sort(floors.begin(), floors.end(), [](const bench::SaveFloor& a, const bench::SaveFloor& b) {
        return a.total_ms() < b.total_ms();
    });
    const bench::SaveFloor median_floor = floors[1];

    start = clock_type::now();
    vault.add_all(bench::typical_records(10000));
    const double import_ms = ms_since(start);
    const long rss_import = status_kb("VmRSS");
    peak = std::max(peak, status_kb("VmHWM"));

    std::printf(
        "records=%zu file_MB=%.1f unlock_ms=%.0f first_save_ms=%.0f later_save_ms=%.0f import_ms=%.0f "
        "floor_ms=%.0f floor_encrypt_mac_ms=%.0f floor_write_sync_ms=%.0f first_save_over_floor=%.2f "
        "later_save_over_floor=%.2f rss_unlock_MB=%.0f rss_first_save_MB=%.0f rss_saves_MB=%.0f "
        "rss_import_MB=%.0f peak_MB=%.0f\n",
        records, static_cast<double>(file_size) / 1e6, unlock_ms, first_save_ms, later_ms, import_ms,
        median_floor.total_ms(), median_floor.encrypt_mac_ms, median_floor.write_sync_ms,
        first_save_ms / median_floor.total_ms(), later_ms / median_floor.total_ms(), rss_unlock / 1024.0,
        rss_first_save / 1024.0, rss_saves / 1024.0, rss_import / 1024.0, peak / 1024.0);
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
