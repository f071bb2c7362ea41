// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Typical records for the benchmarks, as a Czech user's vault holds them: titles and notes with
// diacritics, e-mail addresses as user names, login URLs, a 16-character generated password.
// A record serialises to about 310 bytes of payload; 1,000,000 of them make a vault file of
// about 550 MB.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/vault/entry.hpp"
#include "core/vault/memory.hpp"
#include "core/vault/secure.hpp"

namespace bench {

// The benchmarks stand for the programs, which tune the allocator first thing in main.
inline const bool allocator_tuned = (kalvor::keep_large_buffers_in_heap(), true);

inline const char* const kTitles[] = {
    "Česká spořitelna",  "Datová schránka", "Pojišťovna – klientská zóna",
    "Škoda Auto portál", "Úřad práce",      "Knihovna Třebíč",
    "Seznam e-mail",     "Zásilkovna",      "Dopravní podnik",
    "Žákovská knížka",   "Eshop Řemeslník", "Kancelář účetní",
};
inline const char* const kNotes[] = {
    "Přihlášení přes mobilní aplikaci, PIN zvlášť.",
    "Sdílený účet s rodinou; dvoufázové ověření.",
    "",
    "Obnovovací kódy v šuplíku stolu.",
    "Firemní přístup, heslo měnit každých 90 dní.",
};
inline const char* const kUserNames[] = {"jana.novakova", "petr.svoboda",      "tomas.dvorak",
                                         "eva.cerna",     "lucie.prochazkova", "martin.kucera"};
inline const char* const kDomains[] = {"seznam.cz", "email.cz", "gmail.com", "firma.cz"};

inline std::string typical_password() {
    static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%&*";
    std::string password;
    for (unsigned char c : kalvor::random_bytes(16)) password.push_back(kAlphabet[c % 64]);
    return password;
}

inline kalvor::PasswordEntry typical_record(int i) {
    const std::string n = std::to_string(i);
    const std::size_t k = static_cast<std::size_t>(i);
    const char* category = i % 5 == 0   ? kalvor::CATEGORY_FAVORITE
                           : i % 3 == 0 ? kalvor::CATEGORY_WORK
                                        : kalvor::CATEGORY_PERSONAL;
    std::string note = kNotes[k % std::size(kNotes)];
    if (!note.empty()) note += " Č. " + n + ".";
    return kalvor::PasswordEntry(
        std::string(kTitles[k % std::size(kTitles)]) + " " + n,
        std::string(kUserNames[k % std::size(kUserNames)]) + n + "@" + kDomains[k % std::size(kDomains)],
        typical_password(), "https://prihlaseni.sluzba" + n + ".cz/ucet", std::move(note), category);
}

inline std::vector<kalvor::PasswordEntry> typical_records(int count) {
    std::vector<kalvor::PasswordEntry> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) records.push_back(typical_record(i));
    return records;
}

// The records of a size, built once per benchmark process: a million take seconds to make.
inline const std::vector<kalvor::PasswordEntry>& cached_records(int count) {
    static std::map<int, std::vector<kalvor::PasswordEntry>> cache;
    auto it = cache.find(count);
    if (it == cache.end()) it = cache.emplace(count, typical_records(count)).first;
    return it->second;
}

// The vault sizes the figures are given for. The million-record rows take minutes and more than
// 2 GB of memory, so they run only with KALVOR_BENCH_MILLION=1 in the environment.
inline bool million_enabled() {
    const char* v = std::getenv("KALVOR_BENCH_MILLION");
    return v && *v && *v != '0';
}

template <typename B>
void vault_size_args(B* b) {
    b->Arg(10000)->Arg(100000);
    if (million_enabled()) b->Arg(1000000);
}

// The sizes, with a warm-up pass first (the first use of a size grows the process's heap, which
// the programs do once, not per unlock or save), and the fastest repetition reported too: on a
// shared machine it is the figure least disturbed by other work.
template <typename B>
void vault_sizes(B* b) {
    vault_size_args(b);
    b->MinWarmUpTime(0.2);
    b->ComputeStatistics("min",
                         [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace bench
