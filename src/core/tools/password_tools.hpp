// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kalvor {

// The generator's alphabets. PASSWORD_ALL is the other four joined in this order: 85 characters,
// all different. The special set is the ASCII punctuation minus the characters that are awkward to
// type or quote (" ' / \ ` | ~ < >).
inline constexpr std::string_view PASSWORD_LOWER = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view PASSWORD_UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view PASSWORD_DIGITS = "0123456789";
inline constexpr std::string_view PASSWORD_SPECIAL = "!@#$%^&*()-_=+[]{};:,.?";
inline constexpr std::string_view PASSWORD_ALL =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()-_=+[]{};:,.?";

// A generated password: one character from each of the four sets, the rest from PASSWORD_ALL.
inline constexpr std::size_t GENERATED_PASSWORD_LENGTH = 24;
inline constexpr std::size_t GENERATED_EXTRA_DRAWS = GENERATED_PASSWORD_LENGTH - 4;

inline constexpr int PASSWORD_STRENGTH_MAX = 4;
inline constexpr std::size_t PASSWORD_STRENGTH_SEGMENT_COUNT = 4;

// One random byte per call.
using RandomByteSource = std::function<unsigned char()>;
// The operating system's secure random source (RAND_bytes); throws std::runtime_error on failure.
unsigned char secure_random_byte();

// A uniformly distributed number in [0, n), without modulo bias (rejection sampling), from the
// operating system's secure random source or the given one. Up to 256 choices take one byte per
// draw and draw again for the bytes of the incomplete last block (for 85 choices: the byte 255);
// more choices take eight bytes per draw. Throws std::invalid_argument for n == 0.
std::size_t uniform_index(std::size_t n);
std::size_t uniform_index(std::size_t n, const RandomByteSource& random_byte);

// A new random password of GENERATED_PASSWORD_LENGTH ASCII characters that contains at least one
// lower-case letter, one upper-case letter, one digit and one special character, in random
// positions. Throws std::runtime_error when the random source fails.
std::string generate_password();

// Rates a password from 0 to 4 by its length in code points, the character classes it uses
// (Unicode Lowercase, Unicode Uppercase, decimal or digit numeric type, ASCII punctuation) and how
// many different code points it has. The text is UTF-8; an ill-formed sequence counts as one
// U+FFFD per maximal ill-formed subpart, as a lenient decoder would show it.
int password_strength_score(std::string_view utf8_password);

// What the four-bar meter shows for a score: the translation key of the text under the bars and
// the colour of each bar, left to right (the first `score` bars in the accent colour, the rest in
// the soft border colour). A score outside 0 to 4 is clamped.
struct PasswordStrengthMeter {
    int score = 0;
    std::string text_key;
    std::array<std::string, PASSWORD_STRENGTH_SEGMENT_COUNT> segment_colors;
};

PasswordStrengthMeter password_strength_meter(int score, std::string_view accent,
                                              std::string_view border_soft);

}  // namespace kalvor
