// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tools/password_tools.hpp"

#include <openssl/rand.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "core/vault/errors.hpp"

namespace kalvor {

// Draws unbiased random choices, builds passwords from them, and rates passwords by ICU's
// character properties. Randomness flows from secure_random_byte through uniform_index, which
// rejects uneven draws, into both the character picks and the shuffle of generate_password. Rating
// decodes the UTF-8 once and clamps its points to the range that password_strength_meter turns
// into a text key and bar colours. No state is kept between calls.
static_assert(PASSWORD_ALL.size() == 85);
static_assert(PASSWORD_ALL.size() == PASSWORD_LOWER.size() + PASSWORD_UPPER.size() + PASSWORD_DIGITS.size() +
                                         PASSWORD_SPECIAL.size());

namespace {

char uniform_choice(std::string_view set) { return set[uniform_index(set.size())]; }

// The four ranges are what remains of printable ASCII without the space, digits and letters.
bool is_ascii_punctuation(UChar32 c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// The numeric type reaches beyond 0 to 9: a superscript two (type Digit) counts, while the
// fraction one half (type Numeric) does not.
bool is_digit(UChar32 c) {
    const int type = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
    return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

}  // namespace

unsigned char secure_random_byte() {
    unsigned char byte = 0;
    // RAND_bytes reports success only as 1; on any other result the byte could still be the
    // initial 0, so it must not be returned.
    if (RAND_bytes(&byte, 1) != 1) throw LibraryError(ErrorKind::random_failed);
    return byte;
}

std::size_t uniform_index(std::size_t n) { return uniform_index(n, secure_random_byte); }

std::size_t uniform_index(std::size_t n, const RandomByteSource& random_byte) {
    if (n == 0) throw std::invalid_argument("uniform_index: empty range");
    if (n <= 256) {
        // The bytes from the last multiple of n up are the incomplete block that would favour
        // the small results: they are drawn again.
        const unsigned limit = 256 - 256 % static_cast<unsigned>(n);
        // For n = 100 the limit is 200, so bytes 200 to 255 are drawn again; for n = 256 every
        // byte passes. More than half of the byte values pass for each n here, so fewer than two
        // draws are expected.
        for (;;) {
            const unsigned byte = random_byte();
            if (byte < limit) return byte % n;
        }
    }
    static_assert(sizeof(std::size_t) <= sizeof(std::uint64_t));
    const std::uint64_t range = n;
    // 2^64 mod range, the same incomplete block for eight-byte draws.
    const std::uint64_t reject_below = (0 - range) % range;
    // The cut is at the low end here: for range 1000, 2^64 leaves 616, so draws 0 to 615 are
    // rejected and the number of accepted values is a multiple of 1000.
    for (;;) {
        std::uint64_t r = 0;
        for (int i = 0; i < 8; ++i) r = (r << 8) | random_byte();
        if (r >= reject_below) return static_cast<std::size_t>(r % range);
    }
}

std::string generate_password() {
    std::string password;
    password.reserve(GENERATED_PASSWORD_LENGTH);
    password += uniform_choice(PASSWORD_LOWER);
    password += uniform_choice(PASSWORD_UPPER);
    password += uniform_choice(PASSWORD_DIGITS);
    password += uniform_choice(PASSWORD_SPECIAL);
    for (std::size_t i = 0; i < GENERATED_EXTRA_DRAWS; ++i) password += uniform_choice(PASSWORD_ALL);

    // Fisher-Yates: without it the four guaranteed characters would always lead.
    for (std::size_t i = password.size() - 1; i > 0; --i)
        std::swap(password[i], password[uniform_index(i + 1)]);
    return password;
}

int password_strength_score(std::string_view utf8_password) {
    if (utf8_password.empty()) return 0;

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8_password.data());
    // ICU's decoder indexes with 32 bits; a text beyond 2 GiB is rated by its first 2 GiB, which
    // already gives it every length point.
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(utf8_password.size(), std::numeric_limits<std::int32_t>::max()));

    std::size_t n = 0;
    bool lower = false, upper = false, digit = false, punctuation = false;
    std::unordered_set<UChar32> distinct;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // The macro moves i past the sequence it reads, which is why the loop header has no step.
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        ++n;
        distinct.insert(c);
        if (!lower && u_hasBinaryProperty(c, UCHAR_LOWERCASE)) lower = true;
        if (!upper && u_hasBinaryProperty(c, UCHAR_UPPERCASE)) upper = true;
        if (!digit && is_digit(c)) digit = true;
        if (!punctuation && is_ascii_punctuation(c)) punctuation = true;
    }

    int score = 0;
    if (n >= 8) ++score;
    if (n >= 12) ++score;
    if (n >= 16) ++score;

    const int classes = int{lower} + int{upper} + int{digit} + int{punctuation};
    // One class earns nothing and four earn three points; text with no class at all, such as
    // Chinese characters, is not penalised.
    score += std::max(classes - 1, 0);

    // Twelve times "a" has one distinct code point against a minimum of 4, so its two length
    // points drop to 1.
    if (distinct.size() < std::max<std::size_t>(3, n / 3)) --score;

    // The raw sum can run from -1 (a short repeated letter) to 6 (long, with all four classes).
    return std::clamp(score, 0, PASSWORD_STRENGTH_MAX);
}

PasswordStrengthMeter password_strength_meter(int score, std::string_view accent,
                                              std::string_view border_soft) {
    PasswordStrengthMeter meter;
    meter.score = std::clamp(score, 0, PASSWORD_STRENGTH_MAX);
    meter.text_key = "strength_" + std::to_string(meter.score);
    for (std::size_t i = 0; i < meter.segment_colors.size(); ++i)
        meter.segment_colors[i] = std::string(static_cast<int>(i) < meter.score ? accent : border_soft);
    return meter;
}

}  // namespace kalvor
