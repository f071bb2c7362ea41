// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/tools/password_estimate.hpp"
#include "core/tools/password_health.hpp"
#include "core/tools/password_tools.hpp"
#include "core/tools/totp.hpp"

namespace {

using namespace kalvor;

// 10,000 records as a vault that has grown over years: most passwords generated, one in eight
// shared with other records, one in ten a short word with digits.
std::vector<PasswordEntry> vault_of(std::size_t count) {
    std::mt19937 random(42);
    std::vector<std::string> shared;
    for (int i = 0; i < 50; ++i) shared.push_back(generate_password().substr(0, 14));
    std::vector<PasswordEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string password;
        const unsigned kind = random() % 40;
        if (kind < 5)
            password = shared[random() % shared.size()];
        else if (kind < 9)
            password = "heslo" + std::to_string(random() % 10000);
        else
            password = generate_password();
        entries.emplace_back("Site " + std::to_string(i), "user" + std::to_string(i) + "@example.com",
                             password, "https://site" + std::to_string(i) + ".example");
    }
    return entries;
}

void BM_HealthCheck(benchmark::State& state) {
    const auto entries = vault_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(check_password_health(entries));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The estimate runs on a few threads: wall time is what the user waits for.
BENCHMARK(BM_HealthCheck)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The estimator alone on one thread over the same passwords: the work the threads share.
void BM_GuessEstimateOneThread(benchmark::State& state) {
    const auto entries = vault_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        for (const PasswordEntry& entry : entries) benchmark::DoNotOptimize(estimate_guesses(entry.password));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GuessEstimateOneThread)->Arg(10000)->Unit(benchmark::kMillisecond);

// A generated list of about 1 GB in the breached list's form, in a temporary directory that is
// removed at exit: sorted random hashes, among them those of the first half of the passwords that
// the benchmark looks up.
class GeneratedList {
public:
    static constexpr std::uint64_t TARGET_BYTES = 1ull << 30;
    static constexpr std::size_t LOOKUPS = 10000;

    GeneratedList() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kalvor-bench-pwned-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        path_ = dir_ / "pwned-passwords-sha1-ordered-by-hash.txt";
        for (std::size_t i = 0; i < LOOKUPS; ++i) passwords.push_back("password-" + std::to_string(i));
        std::vector<std::string> present;
        for (std::size_t i = 0; i < LOOKUPS / 2; ++i) present.push_back(sha1_hex(passwords[i]));
        std::sort(present.begin(), present.end());

        // "HASH:COUNT\r\n" is about 48 bytes; the top 64 bits of the hashes step upwards so that
        // the lines come out sorted without sorting 22 million of them.
        const std::uint64_t lines = TARGET_BYTES / 48;
        const std::uint64_t step = ~0ull / lines;
        std::mt19937_64 random(7);
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (!out) throw std::runtime_error("cannot write the generated list");
        std::vector<char> buffer(1 << 20);
        std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
        std::size_t next_present = 0;
        char line[64];
        for (std::uint64_t i = 0; i < lines; ++i) {
            const std::uint64_t high = i * step + random() % step;
            std::snprintf(line, sizeof line, "%016llX%016llX%08X", static_cast<unsigned long long>(high),
                          static_cast<unsigned long long>(random()), static_cast<unsigned>(random()));
            while (next_present < present.size() && present[next_present] < line)
                std::fprintf(out, "%s:%u\r\n", present[next_present++].c_str(),
                             1 + static_cast<unsigned>(i % 999));
            std::fprintf(out, "%s:%u\r\n", line, 1 + static_cast<unsigned>(random() % 100000));
        }
        while (next_present < present.size()) std::fprintf(out, "%s:1\r\n", present[next_present++].c_str());
        if (std::fclose(out) != 0) throw std::runtime_error("cannot write the generated list");
        size = std::filesystem::file_size(path_);
    }
    ~GeneratedList() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::vector<std::string> passwords;
    std::uint64_t size = 0;

private:
    std::filesystem::path dir_, path_;
};

GeneratedList& generated_list() {
    static GeneratedList list;
    return list;
}

// 10,000 passwords, half of them in the list: each costs a SHA-1 and a binary search of about 20
// positioned reads. The first iterations warm the page cache over the lines they touch.
void BM_BreachedLookup(benchmark::State& state) {
    const GeneratedList& list = generated_list();
    const BreachedPasswordList breached(list.path());
    std::size_t found = 0;
    for (const std::string& p : list.passwords) found += breached.find_password(p).has_value();
    if (found != GeneratedList::LOOKUPS / 2) state.SkipWithError("the generated list is not what was meant");
    for (auto _ : state) {
        found = 0;
        for (const std::string& p : list.passwords) found += breached.find_password(p).has_value();
        benchmark::DoNotOptimize(found);
    }
    state.counters["list_MB"] = static_cast<double>(list.size) / 1e6;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.passwords.size()));
}
BENCHMARK(BM_BreachedLookup)->Unit(benchmark::kMillisecond);

void BM_TotpCode(benchmark::State& state) {
    const auto parameters = std::get<TotpParameters>(
        parse_otpauth_uri("otpauth://totp/a?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA512"));
    std::int64_t t = 1700000000;
    for (auto _ : state) benchmark::DoNotOptimize(totp_code(parameters, t += 30));
}
BENCHMARK(BM_TotpCode);

}  // namespace
