// SPDX-License-Identifier: GPL-3.0-or-later
// The merge of a conflict copy into the open vault, 10,000 typical records on each side, with the
// common backup kept twice in backups/ (once by each device), as after a real sync. Beside it, the
// two things its cost is held against: reading one vault file with the known key (an unlock beyond
// the derivation) and one save. The target: the merge costs at most one such read for each file it
// opens (the copy and the base) plus one save, and no key derivation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench_home.hpp"
#include "bench_records.hpp"
#include "core/vault/backups.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/merge.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/vault.hpp"

namespace {

namespace fs = std::filesystem;
using kalvor::Vault;

const std::string kPassword = "correct horse battery 1";
constexpr int kRecords = 10000;
const char* const kCopyName = "vault.sync-conflict-20261221-082121-DMFK4K3.dat";

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The three versions, as files, made once on /dev/shm (no disk in the figures): the base of 10,000
// records; the current version with 100 records changed, 50 deleted and 100 added; the copy with
// another 100 changed (and 10 of the current's also changed there: conflicts), 50 deleted, 100 added.
// vault.dat, the copy and the base are each about 5.7 MB.
struct Versions {
    std::unique_ptr<BenchHome> home = std::make_unique<BenchHome>("/dev/shm");
    std::string base, current, copy;
    std::unique_ptr<Vault> vault;

    Versions() {
        vault = std::make_unique<Vault>();
        vault->unlock(kPassword);
        vault->add_all(bench::cached_records(kRecords));
        base = read_bytes(kalvor::VAULT_FILE());
        const auto version = [this](int first_changed, int first_deleted, int added_from) {
            auto records = bench::cached_records(kRecords);
            for (int i = first_changed; i < first_changed + 100; ++i)
                records[i].password = bench::typical_password();
            records.erase(records.begin() + first_deleted, records.begin() + first_deleted + 50);
            for (int i = 0; i < 100; ++i) records.push_back(bench::typical_record(added_from + i));
            vault->restore_entries(std::move(records));
            return read_bytes(kalvor::VAULT_FILE());
        };
        current = version(0, 5000, kRecords);
        copy = version(90, 6000, 2 * kRecords);
    }

    // The folder as the engine leaves it; the open vault reads the current version again.
    void lay_out() {
        fs::remove_all(kalvor::BACKUP_DIR());
        fs::create_directory(kalvor::BACKUP_DIR());
        write_bytes(kalvor::BACKUP_DIR() / "vault-20261221-080000-000.dat", base);
        write_bytes(kalvor::BACKUP_DIR() / "vault-20261221-080100-000.dat", base);
        write_bytes(kalvor::VAULT_FILE(), current);
        write_bytes(kalvor::APP_DIR() / kCopyName, copy);
        vault->reload_if_changed();
    }
};

Versions& versions() {
    static Versions v;
    return v;
}

void BM_MergeConflictCopy(benchmark::State& state) {
    Versions& v = versions();
    std::size_t merged_records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        v.lay_out();
        state.ResumeTiming();
        const auto result = kalvor::merge_conflict_copies(*v.vault);
        state.PauseTiming();
        if (result.merged.size() != 1 || !result.merged[0].base)
            state.SkipWithError("no merge over the base");
        else
            state.counters["conflicted"] = static_cast<double>(result.merged[0].counts.conflicted);
        merged_records = v.vault->entries.size();
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(merged_records);
}
BENCHMARK(BM_MergeConflictCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

// The merge by id alone, on the records of the three versions.
void BM_MergeRecords(benchmark::State& state) {
    Versions& v = versions();
    v.lay_out();
    const auto folder = kalvor::APP_DIR();
    const auto base = v.vault->open_vault_file(kalvor::BACKUP_DIR() / "vault-20261221-080000-000.dat");
    const auto copy = v.vault->open_vault_file(folder / kCopyName);
    for (auto _ : state)
        benchmark::DoNotOptimize(kalvor::merge_records(&*base, v.vault->entries, *copy, "2026-12-21 08:21"));
}
BENCHMARK(BM_MergeRecords)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The current vault's unlock minus one derivation timed beside it: what an unlock costs beyond the
// derivation, in this same run.
void BM_UnlockBeyondDerivation(benchmark::State& state) {
    Versions& v = versions();
    v.lay_out();
    Vault vault;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(vault._derive_key(kPassword, *v.vault->salt));
        const auto t1 = std::chrono::steady_clock::now();
        vault.unlock(kPassword);
        const auto t2 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count());
        vault.lock();
    }
}
BENCHMARK(BM_UnlockBeyondDerivation)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

// One vault file read with the key the vault holds: what opening the copy, or the base, costs.
void BM_OpenVaultFileWithTheKey(benchmark::State& state) {
    Versions& v = versions();
    v.lay_out();
    for (auto _ : state) benchmark::DoNotOptimize(v.vault->open_vault_file(kalvor::APP_DIR() / kCopyName));
}
BENCHMARK(BM_OpenVaultFileWithTheKey)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One save of about 10,150 records.
void BM_SaveOfTheMergedSize(benchmark::State& state) {
    Versions& v = versions();
    v.lay_out();
    for (auto _ : state) v.vault->save();
}
BENCHMARK(BM_SaveOfTheMergedSize)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
