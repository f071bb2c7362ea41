// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How many guesses a password costs an attacker who tries common words, years, dates, sequences,
// repeats and keyboard patterns first: zxcvbn's estimate (the C port), with the patterns it found.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor {

// Under this estimate (log2 of the guesses) the password check counts a password as weak.
inline constexpr double GUESSABLE_BELOW_BITS = 40.0;

// The kinds of pattern the estimate found, as bits of a mask.
enum GuessPattern : unsigned {
    GUESS_WORD = 1u << 0,      // a dictionary word or common password, also in leet speak
    GUESS_YEAR = 1u << 1,      // a year, or a date that is just four digits
    GUESS_DATE = 1u << 2,      // a date
    GUESS_SEQUENCE = 1u << 3,  // abc, 123, 987
    GUESS_REPEAT = 1u << 4,    // aaa, abcabc
    GUESS_KEYBOARD = 1u << 5,  // qwerty, zxcvbn, 1qaz
};

struct GuessEstimate {
    double bits = 0;        // log2 of the guesses
    unsigned patterns = 0;  // GuessPattern bits, of the parts at least two characters long
    bool guessable() const { return bits < GUESSABLE_BELOW_BITS; }
};

GuessEstimate estimate_guesses(std::string_view password);

// The estimates of many passwords, in order. Long lists are shared among a few threads that are
// joined before it returns: the estimator is a pure function and costs tens of microseconds each.
std::vector<GuessEstimate> estimate_guesses_all(const std::vector<std::string_view>& passwords);

// The short reason in the language: up to two of the patterns joined ("běžné slovo a rok"), or, for
// a password with none, that it has few random characters.
std::string guess_reason_text(std::string_view language_id, unsigned patterns);

}  // namespace kalvor
