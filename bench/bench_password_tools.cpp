// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include <string>

#include "core/tools/password_tools.hpp"

namespace {

void BM_GeneratePassword(benchmark::State& state) {
    // DoNotOptimize keeps the unused result alive; without it the optimizer could drop work whose
    // value nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::generate_password());
}
BENCHMARK(BM_GeneratePassword);

void BM_UniformIndex85(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::uniform_index(85));
}
BENCHMARK(BM_UniformIndex85);

// The rating runs on every keystroke: a typical typed password, a generated one, and long texts
// of ASCII and of Czech letters as an upper bound.
void BM_StrengthScoreAscii(benchmark::State& state) {
    std::string password;
    const std::string unit = "Tr0ub4dor&3x";
    while (password.size() < static_cast<std::size_t>(state.range(0))) password += unit;
    // The loop appends whole 12-byte units and can overshoot, so the text is cut to the exact
    // length: for 1000, 84 units make 1008 bytes and the last 8 go.
    password.resize(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::password_strength_score(password));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(password.size()));
}
BENCHMARK(BM_StrengthScoreAscii)->Arg(12)->Arg(24)->Arg(1000);

void BM_StrengthScoreGenerated(benchmark::State& state) {
    // Generated once before the loop, so the time covers the rating alone; the text rated can
    // differ between runs.
    const std::string password = kalvor::generate_password();
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::password_strength_score(password));
}
BENCHMARK(BM_StrengthScoreGenerated);

void BM_StrengthScoreCzech(benchmark::State& state) {
    std::string password;
    // The argument counts repeats here, not bytes: one sentence is 43 characters but 58 bytes in
    // UTF-8, so 25 repeats give 1450 bytes.
    for (int i = 0; i < state.range(0); ++i) password += "Příliš žluťoučký kůň úpěl ďábelské ódy 42! ";
    for (auto _ : state) benchmark::DoNotOptimize(kalvor::password_strength_score(password));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(password.size()));
}
BENCHMARK(BM_StrengthScoreCzech)->Arg(1)->Arg(25);

}  // namespace
