// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tools/password_estimate.hpp"

#include <zxcvbn.h>

#include <algorithm>
#include <thread>

#include "core/app/translations.hpp"
#include "core/vault/secure.hpp"

namespace kalvor {

namespace {

unsigned pattern_of(const ZxcMatch_t& match, std::string_view password) {
    switch (static_cast<int>(match.Type) & ~static_cast<int>(MULTIPLE_MATCH)) {
        case DICTIONARY_MATCH:
        case DICT_LEET_MATCH:
        case USER_MATCH:
        case USER_LEET_MATCH:
            return GUESS_WORD;
        case YEAR_MATCH:
            return GUESS_YEAR;
        case DATE_MATCH: {
            // "2024" is found as a date; to a person it is a year.
            const std::string_view part = password.substr(static_cast<std::size_t>(match.Begin),
                                                          static_cast<std::size_t>(match.Length));
            const bool four_digits = part.size() == 4 && std::all_of(part.begin(), part.end(), [](char c) {
                                         return c >= '0' && c <= '9';
                                     });
            return four_digits ? GUESS_YEAR : GUESS_DATE;
        }
        case SEQUENCE_MATCH:
            return GUESS_SEQUENCE;
        case REPEATS_MATCH:
            return GUESS_REPEAT;
        case SPATIAL_MATCH:
            return GUESS_KEYBOARD;
        default:
            return 0;
    }
}

}  // namespace

GuessEstimate estimate_guesses(std::string_view password) {
    // The C interface wants a terminated string; the copy is wiped with the password's other copies.
    std::string text(password);
    GuessEstimate estimate;
    // Most passwords are not guessable and need no reason: the parts are asked for only when one is.
    estimate.bits = ZxcvbnMatch(text.c_str(), nullptr, nullptr);
    if (!estimate.guessable()) {
        secure_wipe(text);
        return estimate;
    }
    ZxcMatch_t* info = nullptr;
    ZxcvbnMatch(text.c_str(), nullptr, &info);
    for (const ZxcMatch_t* match = info; match; match = match->Next)
        if (match->Length >= 2) {
            estimate.patterns |= pattern_of(*match, text);
            // A part that repeats an earlier one ("XyXyXy", "!!") is marked on its type.
            if (static_cast<int>(match->Type) & static_cast<int>(MULTIPLE_MATCH))
                estimate.patterns |= GUESS_REPEAT;
        }
    ZxcvbnFreeInfo(info);
    secure_wipe(text);
    return estimate;
}

std::vector<GuessEstimate> estimate_guesses_all(const std::vector<std::string_view>& passwords) {
    std::vector<GuessEstimate> estimates(passwords.size());
    const auto run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) estimates[i] = estimate_guesses(passwords[i]);
    };
    // Below a few hundred passwords a thread costs more than it saves.
    constexpr std::size_t PER_THREAD_AT_LEAST = 256;
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, passwords.size() / PER_THREAD_AT_LEAST});
    if (threads <= 1) {
        run(0, passwords.size());
        return estimates;
    }
    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    const std::size_t step = (passwords.size() + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t)
        workers.emplace_back(run, t * step, std::min(passwords.size(), (t + 1) * step));
    run(0, std::min(passwords.size(), step));
    workers.clear();  // joins them: every estimate is written before the list is handed over
    return estimates;
}

std::string guess_reason_text(std::string_view language_id, unsigned patterns) {
    static constexpr std::pair<GuessPattern, const char*> KEYS[] = {
        {GUESS_WORD, "guess_word"},     {GUESS_YEAR, "guess_year"},
        {GUESS_DATE, "guess_date"},     {GUESS_SEQUENCE, "guess_sequence"},
        {GUESS_REPEAT, "guess_repeat"}, {GUESS_KEYBOARD, "guess_keyboard"},
    };
    std::string text;
    int named = 0;
    for (const auto& [pattern, key] : KEYS) {
        if (!(patterns & pattern) || named == 2) continue;
        if (named++ > 0) text += translate(language_id, "guess_and");
        text += translate(language_id, key);
    }
    return named > 0 ? text : translate(language_id, "guess_simple");
}

}  // namespace kalvor
