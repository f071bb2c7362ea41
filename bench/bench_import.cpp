// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of the Chrome import with a large export and a large vault: reading and deduplicating a
// 10,000-row file (UTF-8, and Windows-1250 after the two attempts that fail), and the merge of
// 10,000 new records into a 10,000-record vault with its one write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "bench_records.hpp"
#include "core/import/chrome_csv.hpp"
#include "core/vault/base64.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/vault.hpp"

namespace {

using kalvor::ChromeImport;
using kalvor::Fernet;
using kalvor::PasswordEntry;
using kalvor::Vault;

const std::string kSalt = "0123456789abcdef";
constexpr int kRows = 10000;
constexpr int kRecords = 10000;

std::string numbered(const char* prefix, int i, const char* suffix = "") {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", i);
    return std::string(prefix) + digits + suffix;
}

// One row of a Chrome export: the site's host as its name, the login page, an e-mail, a
// 16-character password and a short note with Czech letters.
struct ExportRow {
    std::string name, url, username, password, note;
};

std::vector<ExportRow> export_rows(int count) {
    std::vector<ExportRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rows.push_back({numbered("login.site", i, ".cz"), numbered("https://login.site", i, ".cz/prihlaseni"),
                        numbered("jan.novak", i, "@example.cz"), bench::typical_password(),
                        numbered("Účet č. ", i, " – sdílený s rodinou")});
    return rows;
}

// Chrome's layout: a header, then one line per login; no field here needs quotes.
std::string export_text(const std::vector<ExportRow>& rows) {
    std::string text = "name,url,username,password,note\n";
    for (const ExportRow& row : rows)
        text += row.name + ',' + row.url + ',' + row.username + ',' + row.password + ',' + row.note + '\n';
    return text;
}

std::string to_windows_1250(const std::string& utf8) {
    const iconv_t cd = iconv_open("CP1250", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    std::string out(utf8.size(), '\0');  // never longer than the UTF-8 text
    char* src = const_cast<char*>(utf8.data());
    std::size_t src_left = utf8.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    const std::size_t result = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("no Windows-1250 form");
    out.resize(out.size() - dst_left);
    return out;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

// The vault the export is read against: 10,000 records, none of them a row of the file, or half
// of them the first half of the rows (with the title's case and spacing changed, still duplicates).
std::vector<PasswordEntry> vault_records(const std::vector<ExportRow>& rows, bool half_duplicates) {
    std::vector<PasswordEntry> records = bench::typical_records(kRecords);
    if (half_duplicates)
        for (int i = 0; i < kRecords / 2; ++i) {
            const ExportRow& row = rows[static_cast<std::size_t>(i)];
            records[static_cast<std::size_t>(i)] =
                PasswordEntry(" Login." + row.name.substr(6), row.username, row.password, row.url);
        }
    return records;
}

enum class Encoding { Utf8, Windows1250, Windows1250LateByte };

// read_chrome_csv of a 10,000-row export against a 10,000-record vault. Arg: 1 when half of the
// vault repeats rows of the file.
void read_export(benchmark::State& state, Encoding encoding) {
    BenchHome home;
    std::vector<ExportRow> rows = export_rows(kRows);
    const bool half_duplicates = state.range(0) != 0;
    const std::vector<PasswordEntry> existing = vault_records(rows, half_duplicates);
    if (encoding == Encoding::Windows1250LateByte) {
        // All ASCII but the last note: the UTF-8 attempt decodes the whole file before it fails.
        for (ExportRow& row : rows) row.note = numbered("Ucet c. ", static_cast<int>(&row - rows.data()));
        rows.back().note = "Účet";
    }
    const std::string text = export_text(rows);
    const std::string bytes = encoding == Encoding::Utf8 ? text : to_windows_1250(text);
    const auto file = home.path() / "export.csv";
    write_file(file, bytes);

    const std::size_t expected_new = half_duplicates ? kRows / 2 : kRows;
    for (auto _ : state) {
        ChromeImport result = kalvor::read_chrome_csv(file, existing);
        if (result.entries.size() != expected_new || result.skipped != 0) {
            state.SkipWithError("the export was not read as expected");
            break;
        }
        benchmark::DoNotOptimize(result.entries.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ReadChromeCsvUtf8(benchmark::State& state) { read_export(state, Encoding::Utf8); }
BENCHMARK(BM_ReadChromeCsvUtf8)->ArgName("half_dup")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadChromeCsvWindows1250(benchmark::State& state) { read_export(state, Encoding::Windows1250); }
BENCHMARK(BM_ReadChromeCsvWindows1250)->ArgName("half_dup")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadChromeCsvWindows1250LateByte(benchmark::State& state) {
    read_export(state, Encoding::Windows1250LateByte);
}
BENCHMARK(BM_ReadChromeCsvWindows1250LateByte)->ArgName("half_dup")->Arg(0)->Unit(benchmark::kMillisecond);

// A Bitwarden export of 10,000 logins against the 10,000-record vault: every row in a folder (a
// third named like a category, the rest kept as a note line), a one-time code on every row (half
// otpauth URIs, half bare secrets in groups, which become URIs), one in ten without a URL.
void BM_ReadBitwardenCsvWithTotp(benchmark::State& state) {
    BenchHome home;
    const std::vector<ExportRow> rows = export_rows(kRows);
    const std::vector<PasswordEntry> existing = vault_records(rows, false);
    std::string text =
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,"
        "login_totp\n";
    for (int i = 0; i < kRows; ++i) {
        const ExportRow& row = rows[static_cast<std::size_t>(i)];
        const char* folder = i % 3 == 0 ? "Work" : "Banky a pojišťovny";
        const std::string url = i % 10 == 0 ? std::string() : row.url;
        const std::string totp = i % 2 == 0
                                     ? "otpauth://totp/" + row.name + ":jan?secret=JBSWY3DPEHPK3PXPJBSWY3DP"
                                     : std::string("JBSW Y3DP EHPK 3PXP JBSW Y3DP");
        text += std::string(folder) + ",0,login," + row.name + ',' + row.note + ",,0," + url + ',' +
                row.username + ',' + row.password + ',' + totp + '\n';
    }
    const auto file = home.path() / "bitwarden.csv";
    write_file(file, text);
    for (auto _ : state) {
        ChromeImport result = kalvor::read_chrome_csv(file, existing);
        if (result.entries.size() != static_cast<std::size_t>(kRows) ||
            result.with_totp != result.entries.size()) {
            state.SkipWithError("the export was not read as expected");
            break;
        }
        benchmark::DoNotOptimize(result.entries.data());
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadBitwardenCsvWithTotp)->Unit(benchmark::kMillisecond);

// The steps of the UTF-8 read alone: decoding and splitting the file, and the records and
// duplicate keys from the rows.
void BM_ReadCsvRows(benchmark::State& state) {
    const std::string text = export_text(export_rows(kRows));
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::read_csv_rows_from_bytes(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadCsvRows)->Unit(benchmark::kMillisecond);

void BM_ChromeImportFromTable(benchmark::State& state) {
    const std::vector<ExportRow> rows = export_rows(kRows);
    const std::vector<PasswordEntry> existing = vault_records(rows, false);
    const kalvor::CsvTable table = kalvor::read_csv_rows_from_bytes(export_text(rows));
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::chrome_import_from_table(table, existing));
}
BENCHMARK(BM_ChromeImportFromTable)->Unit(benchmark::kMillisecond);

// Any valid Fernet key will do where the derivation is not what is measured.
std::string fixed_key() { return kalvor::base64url_encode(std::string(32, '\x5a')); }

// An unlocked vault of 10,000 records with its file written, and the 10,000 records an import of
// export_rows would add to it.
struct MergeSetup {
    BenchHome home;
    Vault vault;
    std::vector<PasswordEntry> imported;
    MergeSetup() {
        const std::vector<ExportRow> rows = export_rows(kRows);
        vault.salt = kSalt;
        vault.fernet = std::make_unique<Fernet>(fixed_key());
        vault.derived_key = fixed_key();
        vault.entries = bench::typical_records(kRecords);
        vault.save();
        const auto table = kalvor::read_csv_rows_from_bytes(export_text(rows));
        imported = kalvor::chrome_import_from_table(table, vault.entries).entries;
        if (imported.size() != kRows) throw std::runtime_error("the export was not read as expected");
    }
};

// Vault::add_all of the 10,000 imported records, the vault put back to its 10,000 records (with
// the timer stopped) before each round.
void BM_AddAllImported(benchmark::State& state) {
    MergeSetup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.vault.entries.resize(kRecords);
        std::vector<PasswordEntry> batch = setup.imported;
        state.ResumeTiming();
        setup.vault.add_all(std::move(batch));
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(kalvor::VAULT_FILE()));
}
BENCHMARK(BM_AddAllImported)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of that save before the disk: the 20,000 records to a token.
void BM_EncryptMergedEntries(benchmark::State& state) {
    MergeSetup setup;
    setup.vault.entries.insert(setup.vault.entries.end(), setup.imported.begin(), setup.imported.end());
    const Fernet cipher(fixed_key());
    for (auto _ : state) benchmark::DoNotOptimize(setup.vault._encrypt_entries(cipher));
}
BENCHMARK(BM_EncryptMergedEntries)->Unit(benchmark::kMillisecond);

// The floor for the merge's write: the 20,000-record vault file's bytes written to a temporary
// file, fsynced and renamed with plain system calls, with and without the fsync.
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

void BM_PlainWriteMerged(benchmark::State& state) {
    MergeSetup setup;
    setup.vault.entries.insert(setup.vault.entries.end(), setup.imported.begin(), setup.imported.end());
    const std::string envelope =
        kalvor::build_envelope(kSalt, setup.vault._encrypt_entries(Fernet(fixed_key())));
    const bool sync = state.range(0) != 0;
    for (auto _ : state) plain_write(envelope, sync);
    state.counters["file_bytes"] = static_cast<double>(envelope.size());
}
BENCHMARK(BM_PlainWriteMerged)
    ->ArgName("fsync")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
