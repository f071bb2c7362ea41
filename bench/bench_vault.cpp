// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of the vault's hot paths with large vaults of typical records (10,000, 100,000 and, with
// KALVOR_BENCH_MILLION=1, 1,000,000): key derivation, unlocking beyond the derivation, a save,
// and each step of both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "bench_records.hpp"
#include "core/vault/backup_rekey.hpp"
#include "core/vault/backups.hpp"
#include "core/vault/base64.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/vault.hpp"
#include "save_floor.hpp"

namespace {

using kalvor::Fernet;
using kalvor::PasswordEntry;
using kalvor::Vault;

const std::string kPassword = "correct horse battery 1";
const std::string kSalt = "0123456789abcdef";
constexpr int kBase64Records = 10000;

// Any valid Fernet key will do where the derivation is not what is measured.
std::string fixed_key() { return kalvor::base64url_encode(std::string(32, '\x5a')); }

int records_arg(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void sizes_counters(benchmark::State& state, std::size_t payload_bytes) {
    state.counters["payload_MB"] = static_cast<double>(payload_bytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload_bytes));
}

// A current vault file of N typical records under kPassword and kSalt, written once per process
// in its own home and kept for every benchmark that reads it.
struct VaultFile {
    std::filesystem::path home;
    std::string key;
    std::size_t payload_bytes = 0;
};

const VaultFile& vault_file(int count) {
    static std::map<int, std::unique_ptr<BenchHome>> homes;
    static std::map<int, VaultFile> files;
    if (auto it = files.find(count); it != files.end()) return it->second;
    auto& home = homes[count];
    home = std::make_unique<BenchHome>();
    VaultFile file{home->path(), {}, 0};
    {
        Vault vault;
        vault.salt = kSalt;
        file.key = vault._derive_key(kPassword, kSalt);
        vault.fernet = std::make_unique<Fernet>(file.key);
        vault.derived_key = file.key;
        vault.entries = bench::cached_records(count);
        file.payload_bytes = kalvor::serialize_entries(vault.entries).size();
        vault.save();
    }
    return files.emplace(count, std::move(file)).first->second;
}

void BM_DeriveKey(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    for (auto _ : state) benchmark::DoNotOptimize(vault._derive_key(kPassword, kSalt));
}
// The derivation runs 4 threads: wall-clock time is the cost the user waits for.
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Unlock minus one derivation, measured side by side in every iteration so that both see the
// same machine: the unlock's own cost (read and classify the file, check and decrypt the token,
// parse the records, wipe the decrypted payload). Locking between iterations is not counted.
void BM_UnlockBeyondDerivation(benchmark::State& state) {
    const VaultFile& file = vault_file(records_arg(state));
    ScopedHome home(file.home);
    Vault vault;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(vault._derive_key(kPassword, kSalt));
        const auto t1 = std::chrono::steady_clock::now();
        vault.unlock(kPassword);
        const auto t2 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count());
        if (vault.entries.size() != static_cast<std::size_t>(records_arg(state)))
            state.SkipWithError("unlock lost records");
        vault.lock();
    }
    sizes_counters(state, file.payload_bytes);
}
BENCHMARK(BM_UnlockBeyondDerivation)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.3);

// The whole unlock as the user waits for it, derivation included.
void BM_Unlock(benchmark::State& state) {
    const VaultFile& file = vault_file(records_arg(state));
    ScopedHome home(file.home);
    Vault vault;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        vault.unlock(kPassword);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        vault.lock();
    }
}
BENCHMARK(BM_Unlock)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// The steps of an unlock, one by one.
void BM_ReadVaultFile(benchmark::State& state) {
    const VaultFile& file = vault_file(records_arg(state));
    ScopedHome home(file.home);
    Vault vault;
    for (auto _ : state) benchmark::DoNotOptimize(vault._read_vault_file());
    sizes_counters(state, file.payload_bytes);
}
BENCHMARK(BM_ReadVaultFile)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond);

void BM_FernetDecrypt(benchmark::State& state) {
    const VaultFile& file = vault_file(records_arg(state));
    ScopedHome home(file.home);
    const Fernet cipher(file.key);
    const std::string token = Vault()._read_vault_file().first;
    for (auto _ : state) {
        auto plain = cipher.decrypt(token);
        if (!plain) state.SkipWithError("token did not decrypt");
        benchmark::DoNotOptimize(plain);
    }
    sizes_counters(state, file.payload_bytes);
}
BENCHMARK(BM_FernetDecrypt)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond);

void BM_ParseEntries(benchmark::State& state) {
    const std::string payload = kalvor::serialize_entries(bench::cached_records(records_arg(state)));
    for (auto _ : state) {
        bool repaired = false;
        auto records = kalvor::parse_entries(payload, repaired);
        benchmark::DoNotOptimize(records.data());
    }
    sizes_counters(state, payload.size());
}
BENCHMARK(BM_ParseEntries)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond);

// A save as the user waits for it, the disk's flush aside: serialise, encrypt, build the envelope,
// write the temporary file and rename it, in a home on a memory file system where fsync costs
// nothing (the write itself is the same copy into the page cache as on a disk).
void BM_Save(benchmark::State& state) {
    BenchHome home("/dev/shm");
    Vault vault;
    vault.salt = kSalt;
    vault.fernet = std::make_unique<Fernet>(fixed_key());
    vault.entries = bench::cached_records(records_arg(state));
    vault.save();  // the vault now knows the file it replaces each time
    for (auto _ : state) vault.save();
    sizes_counters(state, kalvor::serialize_entries(vault.entries).size());
}
BENCHMARK(BM_Save)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same save onto the disk, fsync of the file and its directory included.
void BM_SaveToDisk(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.salt = kSalt;
    vault.fernet = std::make_unique<Fernet>(fixed_key());
    vault.entries = bench::cached_records(records_arg(state));
    vault.save();
    for (auto _ : state) vault.save();
}
BENCHMARK(BM_SaveToDisk)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor for BM_SaveToDisk in the same run (save_floor.hpp): serial CBC encryption and MAC of a
// payload of the vault's size, one write and fsync of a file of the vault file's size.
void BM_SaveFloor(benchmark::State& state) {
    BenchHome home;
    const auto& records = bench::cached_records(records_arg(state));
    const std::size_t payload_size = kalvor::serialize_entries(records).size();
    const std::size_t file_size =
        kalvor::build_envelope(kSalt, Fernet(fixed_key()).encrypt(kalvor::serialize_entries(records))).size();
    const Vault vault;  // makes the data directory
    double encrypt_mac = 0, write_sync = 0;
    for (auto _ : state) {
        const bench::SaveFloor floor =
            bench::measure_save_floor(payload_size, file_size, kalvor::VAULT_FILE().parent_path());
        state.SetIterationTime(floor.total_ms() / 1000);
        encrypt_mac += floor.encrypt_mac_ms;
        write_sync += floor.write_sync_ms;
    }
    state.counters["encrypt_mac_ms"] = encrypt_mac / static_cast<double>(state.iterations());
    state.counters["write_sync_ms"] = write_sync / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveFloor)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The steps of a save before the disk.
void BM_SerializeEntries(benchmark::State& state) {
    const auto& records = bench::cached_records(records_arg(state));
    for (auto _ : state) {
        std::string payload = kalvor::serialize_entries(records);
        benchmark::DoNotOptimize(payload.data());
        kalvor::secure_wipe(payload);  // as the save does
    }
    sizes_counters(state, kalvor::serialize_entries(records).size());
}
BENCHMARK(BM_SerializeEntries)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond);

void BM_EncryptEntries(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.entries = bench::cached_records(records_arg(state));
    const Fernet cipher(fixed_key());
    for (auto _ : state) benchmark::DoNotOptimize(vault._encrypt_entries(cipher));
    sizes_counters(state, kalvor::serialize_entries(vault.entries).size());
}
BENCHMARK(BM_EncryptEntries)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond);

void BM_BuildEnvelope(benchmark::State& state) {
    const std::string token =
        Fernet(fixed_key()).encrypt(kalvor::serialize_entries(bench::cached_records(records_arg(state))));
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::build_envelope(kSalt, token));
}
BENCHMARK(BM_BuildEnvelope)
    ->Apply(bench::vault_sizes<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond);

// `_write_vault_atomic` of a ready token over the existing vault file: the stamp check, the
// envelope, the temporary file with fsync, the rename and the directory's fsync.
void BM_WriteVaultAtomic(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    const std::string token =
        Fernet(fixed_key()).encrypt(kalvor::serialize_entries(bench::cached_records(kBase64Records)));
    vault._write_vault_atomic(token, kSalt);
    for (auto _ : state) vault._write_vault_atomic(token, kSalt);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(kalvor::VAULT_FILE())) / 1e6;
}
BENCHMARK(BM_WriteVaultAtomic)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the backup adds to every write of a 10,000-record vault: the hard link of the file about to
// be replaced, and, with the 30 backups already kept, the listing that removes the oldest.
void BM_BackupOfVaultFile(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.entries = bench::cached_records(kBase64Records);
    const std::string token = vault._encrypt_entries(Fernet(fixed_key()));
    for (std::size_t i = 0; i <= kalvor::MAX_BACKUPS; ++i) vault._write_vault_atomic(token, kSalt);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kalvor::keep_backup_of_vault_file());
        kalvor::prune_backups();
    }
    if (kalvor::list_backups().size() != kalvor::MAX_BACKUPS) state.SkipWithError("backups not pruned to 30");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(kalvor::VAULT_FILE()));
}
BENCHMARK(BM_BackupOfVaultFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What a change of master password adds after its own write: the 30 kept backups of a
// 10,000-record vault, each read, decrypted with the old key, encrypted with the new one and
// replaced through a fresh file with fsync (and the directory's fsync). The iterations change the
// key back and forth, so every one re-keys all 30.
void BM_RekeyBackups(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.entries = bench::cached_records(kBase64Records);
    const Fernet first(fixed_key());
    const Fernet second(kalvor::base64url_encode(std::string(32, '\x3c')));
    const std::string first_salt = kSalt, second_salt = "fedcba9876543210";
    const std::string token = vault._encrypt_entries(first);
    for (std::size_t i = 0; i <= kalvor::MAX_BACKUPS; ++i) vault._write_vault_atomic(token, first_salt);
    if (kalvor::list_backups().size() != kalvor::MAX_BACKUPS) state.SkipWithError("not 30 backups");
    bool forth = true;
    std::size_t rekeyed = 0;
    for (auto _ : state) {
        const auto result =
            forth ? kalvor::rekey_backups(kPassword, first_salt, first, second, second_salt, 1000)
                  : kalvor::rekey_backups(kPassword, second_salt, second, first, first_salt, 1000);
        rekeyed = result.rekeyed;
        forth = !forth;
    }
    if (rekeyed != kalvor::MAX_BACKUPS) state.SkipWithError("not every backup re-keyed");
    state.counters["backup_MB"] = static_cast<double>(kalvor::list_backups().at(0).size) / 1e6;
}
BENCHMARK(BM_RekeyBackups)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for that write: the same bytes written to a temporary file, fsynced and renamed
// with plain system calls, with and without the fsync.
void plain_write(const std::string& bytes, bool sync) {
    const auto temp = kalvor::TEMP_VAULT_FILE();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("open failed");
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write failed");
    if (sync) ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), kalvor::VAULT_FILE().c_str());
}

void BM_PlainWrite(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    const std::string envelope = kalvor::build_envelope(
        kSalt, Fernet(fixed_key()).encrypt(kalvor::serialize_entries(bench::cached_records(kBase64Records))));
    const bool sync = state.range(0) != 0;
    for (auto _ : state) plain_write(envelope, sync);
}
BENCHMARK(BM_PlainWrite)->ArgName("fsync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Base64 runs twice over the token on every save and unlock: the token's own text, and the
// envelope's encoding of that text.
std::string base64_token() {
    return Fernet(fixed_key()).encrypt(kalvor::serialize_entries(bench::cached_records(kBase64Records)));
}

void BM_Base64Encode(benchmark::State& state) {
    const std::string token = base64_token();
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::base64_encode(token));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(token.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

void BM_Base64DecodeLenient(benchmark::State& state) {
    const std::string text = kalvor::base64_encode(base64_token());
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::base64_decode_lenient(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Base64DecodeLenient)->Unit(benchmark::kMillisecond);

void BM_Base64UrlDecodeStrict(benchmark::State& state) {
    const std::string token = base64_token();
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::base64url_decode_strict(token));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(token.size()));
}
BENCHMARK(BM_Base64UrlDecodeStrict)->Unit(benchmark::kMillisecond);

// Every record made without an id draws one from the pooled secure random source.
void BM_NewEntryId(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::new_entry_id());
}
BENCHMARK(BM_NewEntryId);

// Another program added a record to the 10,000-record file since this vault last read it; this
// vault's add then reads the file with its key, applies the add to those records and saves them
// (fsync included). Compare with BM_UnlockBeyondDerivation/10000 + BM_SaveToDisk/10000: no key is
// derived. The other program's add is not timed.
void BM_AddOverAnotherProgramsChange(benchmark::State& state) {
    BenchHome home;
    {
        Vault vault;
        vault.unlock(kPassword);
        vault.entries = bench::cached_records(kBase64Records);
        vault.save();
    }
    Vault mine, other;
    mine.unlock(kPassword);
    other.unlock(kPassword);
    std::size_t n = 0;
    for (auto _ : state) {
        other.add(PasswordEntry("Other " + std::to_string(n), "o", "pw"));
        const auto t0 = std::chrono::steady_clock::now();
        mine.add(PasswordEntry("Mine " + std::to_string(n), "m", "pw"));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        ++n;
    }
    if (mine.entries.size() != kBase64Records + 2 * n)
        state.SkipWithError("a record of the other program was lost");
}
BENCHMARK(BM_AddOverAnotherProgramsChange)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
