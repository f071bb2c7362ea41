// Costs of the vault's hot paths with a realistic large vault: key derivation, serialising and
// encrypting 10,000 records, the atomic write, and unlocking (with and without the derivation).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "vault/backups.hpp"
#include "vault/base64.hpp"
#include "vault/fernet.hpp"
#include "vault/payload.hpp"
#include "vault/secure.hpp"
#include "vault/vault.hpp"

namespace {

using kalvor::Fernet;
using kalvor::PasswordEntry;
using kalvor::Vault;

const std::string kPassword = "correct horse battery 1";
const std::string kSalt = "0123456789abcdef";
constexpr int kRecords = 10000;

std::string numbered(const char* prefix, int i, const char* suffix = "") {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", i);
    return std::string(prefix) + digits + suffix;
}

// A typical login: short title, e-mail, a 16-character generated password, a URL and a short note.
// 10,000 of them make a payload of about 2.7 MB.
std::vector<PasswordEntry> typical_records(int count) {
    static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%&*";
    std::vector<PasswordEntry> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string random = kalvor::random_bytes(16);
        std::string password;
        for (unsigned char c : random) password.push_back(kAlphabet[c % 64]);
        records.emplace_back(numbered("Služba ", i), numbered("uzivatel", i, "@example.com"), password,
                             numbered("https://example", i, ".com/"), numbered("Poznámka ", i),
                             i % 3 == 0 ? kalvor::CATEGORY_WORK : kalvor::DEFAULT_CATEGORY);
    }
    return records;
}

// Any valid Fernet key will do where the derivation is not what is measured.
std::string fixed_key() { return kalvor::base64url_encode(std::string(32, '\x5a')); }

std::size_t payload_size(const std::vector<PasswordEntry>& records) {
    return kalvor::serialize_entries(records).size();
}

void BM_DeriveKey(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    for (auto _ : state) benchmark::DoNotOptimize(vault._derive_key(kPassword, kSalt));
}
// The derivation runs 4 threads: wall-clock time is the cost the user waits for.
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_SerializeEntries(benchmark::State& state) {
    const auto records = typical_records(kRecords);
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::serialize_entries(records));
    state.counters["payload_bytes"] = static_cast<double>(payload_size(records));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload_size(records)));
}
BENCHMARK(BM_SerializeEntries)->Unit(benchmark::kMillisecond);

void BM_FernetEncrypt(benchmark::State& state) {
    const Fernet cipher(fixed_key());
    const std::string payload = kalvor::serialize_entries(typical_records(kRecords));
    for (auto _ : state) benchmark::DoNotOptimize(cipher.encrypt(payload));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_FernetEncrypt)->Unit(benchmark::kMillisecond);

// What every save costs before the disk: the records to a token.
void BM_EncryptEntries(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.entries = typical_records(kRecords);
    const Fernet cipher(fixed_key());
    for (auto _ : state) benchmark::DoNotOptimize(vault._encrypt_entries(cipher));
    state.counters["payload_bytes"] = static_cast<double>(payload_size(vault.entries));
}
BENCHMARK(BM_EncryptEntries)->Unit(benchmark::kMillisecond);

void BM_BuildEnvelope(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.entries = typical_records(kRecords);
    const std::string token = vault._encrypt_entries(Fernet(fixed_key()));
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::build_envelope(kSalt, token));
}
BENCHMARK(BM_BuildEnvelope)->Unit(benchmark::kMillisecond);

// The write of a 10,000-record token, repeated over the same vault file.
void BM_WriteVaultAtomic(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.entries = typical_records(kRecords);
    const std::string token = vault._encrypt_entries(Fernet(fixed_key()));
    vault._write_vault_atomic(token, kSalt);  // the vault now knows the file it replaces each time
    for (auto _ : state) vault._write_vault_atomic(token, kSalt);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(kalvor::VAULT_FILE()));
}
BENCHMARK(BM_WriteVaultAtomic)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the backup adds to every write of a 10,000-record vault: the hard link of the file about to
// be replaced, and, with the 30 backups already kept, the listing that removes the oldest.
void BM_BackupOfVaultFile(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.entries = typical_records(kRecords);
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

// Part of that write beyond the disk: before replacing the file the vault reads it back and
// hashes it to see that no other program changed it, and it hashes the new envelope as well.
void BM_Sha256Envelope(benchmark::State& state) {
    BenchHome home;
    Vault vault;
    vault.entries = typical_records(kRecords);
    const std::string envelope = kalvor::build_envelope(kSalt, vault._encrypt_entries(Fernet(fixed_key())));
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::sha256(envelope));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(envelope.size()));
}
BENCHMARK(BM_Sha256Envelope)->Unit(benchmark::kMillisecond);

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
    vault.entries = typical_records(kRecords);
    const std::string envelope = kalvor::build_envelope(kSalt, vault._encrypt_entries(Fernet(fixed_key())));
    const bool sync = state.range(0) != 0;
    for (auto _ : state) plain_write(envelope, sync);
}
BENCHMARK(BM_PlainWrite)->ArgName("fsync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A home with a current 10,000-record vault file under kPassword and kSalt.
struct LargeVault {
    BenchHome home;
    std::string key;
    LargeVault() {
        Vault vault;
        vault.salt = kSalt;
        key = vault._derive_key(kPassword, kSalt);
        vault.fernet = std::make_unique<Fernet>(key);
        vault.derived_key = key;
        vault.entries = typical_records(kRecords);
        vault.save();
    }
};

void BM_Unlock(benchmark::State& state) {
    LargeVault large;
    Vault vault;
    for (auto _ : state) {
        vault.unlock(kPassword);
        state.PauseTiming();
        if (vault.entries.size() != kRecords) state.SkipWithError("unlock lost records");
        vault.lock();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Unlock minus one derivation, measured side by side in every iteration so that both see the
// same machine: the figure the unlock's budget is about.
void BM_UnlockBeyondDerivation(benchmark::State& state) {
    LargeVault large;
    Vault vault;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(vault._derive_key(kPassword, kSalt));
        const auto t1 = std::chrono::steady_clock::now();
        vault.unlock(kPassword);
        const auto t2 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count());
        vault.lock();
    }
}
BENCHMARK(BM_UnlockBeyondDerivation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// Everything unlock does besides the derivation, with the key derived once up front: read and
// classify the file, check and decrypt the token, parse the records.
void BM_UnlockWithoutDerivation(benchmark::State& state) {
    LargeVault large;
    Vault vault;
    const Fernet cipher(large.key);
    for (auto _ : state) {
        auto [token, salt] = vault._read_vault_file();
        auto plain = cipher.decrypt(token);
        if (!plain) {
            state.SkipWithError("token did not decrypt");
            break;
        }
        bool repaired = false;
        auto records = kalvor::parse_entries(*plain, repaired);
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_UnlockWithoutDerivation)->Unit(benchmark::kMillisecond);

void BM_ReadVaultFile(benchmark::State& state) {
    LargeVault large;
    Vault vault;
    for (auto _ : state) benchmark::DoNotOptimize(vault._read_vault_file());
}
BENCHMARK(BM_ReadVaultFile)->Unit(benchmark::kMillisecond);

void BM_FernetDecrypt(benchmark::State& state) {
    const Fernet cipher(fixed_key());
    const std::string token = cipher.encrypt(kalvor::serialize_entries(typical_records(kRecords)));
    for (auto _ : state) benchmark::DoNotOptimize(cipher.decrypt(token));
}
BENCHMARK(BM_FernetDecrypt)->Unit(benchmark::kMillisecond);

// Base64 runs four times over the token's size on every save and unlock: the token text, and
// the envelope's second encoding of it.
void BM_Base64Encode(benchmark::State& state) {
    const std::string token =
        Fernet(fixed_key()).encrypt(kalvor::serialize_entries(typical_records(kRecords)));
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::base64_encode(token));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(token.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

void BM_Base64DecodeLenient(benchmark::State& state) {
    const std::string token =
        Fernet(fixed_key()).encrypt(kalvor::serialize_entries(typical_records(kRecords)));
    const std::string text = kalvor::base64_encode(token);
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::base64_decode_lenient(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Base64DecodeLenient)->Unit(benchmark::kMillisecond);

void BM_Base64UrlDecodeStrict(benchmark::State& state) {
    const std::string token =
        Fernet(fixed_key()).encrypt(kalvor::serialize_entries(typical_records(kRecords)));
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::base64url_decode_strict(token));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(token.size()));
}
BENCHMARK(BM_Base64UrlDecodeStrict)->Unit(benchmark::kMillisecond);

// Every default-constructed record draws an identifier from the secure random source.
void BM_NewEntryId(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::new_entry_id());
}
BENCHMARK(BM_NewEntryId);

void BM_ParseEntries(benchmark::State& state) {
    const std::string payload = kalvor::serialize_entries(typical_records(kRecords));
    for (auto _ : state) {
        bool repaired = false;
        auto records = kalvor::parse_entries(payload, repaired);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_ParseEntries)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One whole save of the 10,000-record vault as `add`, `update` and `delete` make it: the lock, the
// look at the file, serialise and encrypt, a fresh temporary file, write, fsync, rename and the
// directory sync. With no other writer the lock and the look add a flock, an unlink and an lstat.
void BM_Save10k(benchmark::State& state) {
    LargeVault large;
    Vault vault;
    vault.salt = kSalt;
    vault.derived_key = large.key;
    vault.fernet = std::make_unique<Fernet>(large.key);
    vault.entries = typical_records(kRecords);
    vault._write_vault_atomic(vault._encrypt_entries(*vault.fernet), kSalt);
    for (auto _ : state) vault.save();
}
BENCHMARK(BM_Save10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Another program added a record to the 10,000-record file since this vault last read it; this
// vault's add then reads the file with its key, applies the add to those records and saves them.
// Compare with BM_UnlockWithoutDerivation + BM_Save10k: no key is derived.
void BM_AddOverAnotherProgramsChange(benchmark::State& state) {
    LargeVault large;
    Vault mine, other;
    mine.unlock(kPassword);
    other.unlock(kPassword);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.add(PasswordEntry("Other " + std::to_string(n), "o", "pw"));
        state.ResumeTiming();
        mine.add(PasswordEntry("Mine " + std::to_string(n), "m", "pw"));
        ++n;
    }
    if (mine.entries.size() != static_cast<std::size_t>(kRecords + 2 * n))
        state.SkipWithError("a record of the other program was lost");
}
BENCHMARK(BM_AddOverAnotherProgramsChange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
