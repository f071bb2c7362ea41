// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/tools/password_tools.hpp"

namespace kalvor {
namespace {

// Upper bound of the chi-square statistic with `df` degrees of freedom that a correct generator
// exceeds with probability below 1e-10 (Wilson-Hilferty approximation at z = 6.5). A test that
// uses it fails by chance less than once in ten billion runs, but a real bias in the thousands of
// samples drawn here pushes the statistic far above it.
double chi_square_bound(double df) {
    const double z = 6.5;
    const double t = 1.0 - 2.0 / (9.0 * df) + z * std::sqrt(2.0 / (9.0 * df));
    return df * t * t * t;
}

double chi_square(const std::vector<double>& observed, const std::vector<double>& expected) {
    double sum = 0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        const double d = observed[i] - expected[i];
        sum += d * d / expected[i];
    }
    return sum;
}

TEST(PasswordSets, HoldTheDocumentedCharacters) {
    EXPECT_EQ(PASSWORD_ALL, std::string(PASSWORD_LOWER) + std::string(PASSWORD_UPPER) +
                                std::string(PASSWORD_DIGITS) + std::string(PASSWORD_SPECIAL));
    EXPECT_EQ(std::set<char>(PASSWORD_ALL.begin(), PASSWORD_ALL.end()).size(), 85u);
    EXPECT_EQ(PASSWORD_SPECIAL.size(), 23u);
    // Every special character is ASCII punctuation, and the nine it leaves out are not in it.
    for (char c : PASSWORD_SPECIAL) EXPECT_EQ(password_strength_score(std::string("abcdefgh") + c), 2) << c;
    for (char c : std::string("\"'/\\`|~<>")) EXPECT_EQ(PASSWORD_ALL.find(c), std::string_view::npos) << c;
}

TEST(UniformIndex, StaysInRangeAndRejectsAnEmptyRange) {
    EXPECT_THROW(uniform_index(0), std::invalid_argument);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(uniform_index(1), 0u);
    std::set<std::size_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::size_t v = uniform_index(7);
        ASSERT_LT(v, 7u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
}

TEST(UniformIndex, HasNoModuloBiasForAHugeRange) {
    // With n = 3 * 2^62, a plain "64 random bits mod n" hits the lowest third of the range twice as
    // often as the rest: half of all draws instead of a third.
    const std::size_t n = std::size_t{3} << 62;
    const int draws = 30000;
    int low = 0;
    for (int i = 0; i < draws; ++i)
        if (uniform_index(n) < (std::size_t{1} << 62)) ++low;
    // Expected 10,000 with a standard deviation of about 82; a biased draw gives about 15,000.
    EXPECT_NEAR(low, draws / 3.0, 1000);
}

TEST(UniformIndex, IsUniformOverASmallRange) {
    const std::size_t n = 85;
    const int draws = 85000;
    std::vector<double> observed(n, 0);
    for (int i = 0; i < draws; ++i) observed[uniform_index(n)] += 1;
    const std::vector<double> expected(n, double(draws) / n);
    EXPECT_LT(chi_square(observed, expected), chi_square_bound(n - 1));
}

// Which of the four sets a pool character belongs to (0 lower, 1 upper, 2 digits, 3 special).
int set_of(char c) {
    if (PASSWORD_LOWER.find(c) != std::string_view::npos) return 0;
    if (PASSWORD_UPPER.find(c) != std::string_view::npos) return 1;
    if (PASSWORD_DIGITS.find(c) != std::string_view::npos) return 2;
    if (PASSWORD_SPECIAL.find(c) != std::string_view::npos) return 3;
    return -1;
}

constexpr std::array<std::string_view, 4> SETS = {PASSWORD_LOWER, PASSWORD_UPPER, PASSWORD_DIGITS,
                                                  PASSWORD_SPECIAL};

constexpr int GENERATED_COUNT = 20000;

// Length, pool, one character of each set, the top score, and no repeats.
void check_every_password(const std::vector<std::string>& passwords) {
    for (const auto& p : passwords) {
        ASSERT_EQ(p.size(), GENERATED_PASSWORD_LENGTH) << p;
        std::array<bool, 4> present{};
        for (char c : p) {
            const int set = set_of(c);
            ASSERT_GE(set, 0) << "character outside the pool in " << p;
            present[set] = true;
        }
        for (int s = 0; s < 4; ++s) ASSERT_TRUE(present[s]) << "no character of " << SETS[s] << " in " << p;
        ASSERT_EQ(password_strength_score(p), PASSWORD_STRENGTH_MAX) << p;
    }
    EXPECT_EQ(std::set<std::string>(passwords.begin(), passwords.end()).size(), passwords.size());
}

void check_character_frequencies(const std::vector<std::string>& passwords) {
    std::map<char, double> counts;
    for (const auto& p : passwords)
        for (char c : p) counts[c] += 1;
    ASSERT_EQ(counts.size(), PASSWORD_ALL.size());

    // Per password a character of set S is drawn 20/85 times among the free draws and 1/|S| times as
    // the guaranteed one of its set.
    std::vector<double> observed, expected;
    for (const auto set : SETS) {
        for (char c : set) {
            observed.push_back(counts[c]);
            expected.push_back(double(passwords.size()) *
                               (double(GENERATED_EXTRA_DRAWS) / PASSWORD_ALL.size() + 1.0 / set.size()));
        }
    }
    EXPECT_LT(chi_square(observed, expected), chi_square_bound(observed.size() - 1));
}

void check_guaranteed_positions(const std::vector<std::string>& passwords) {
    // Each position holds one of the four guaranteed characters with probability 4/24 (then its set
    // is any of the four alike) and a free draw otherwise. Without a uniform shuffle the guaranteed
    // characters cluster, e.g. a digit at position 2 far too often.
    std::vector<double> observed(GENERATED_PASSWORD_LENGTH * 4, 0), expected;
    for (const auto& p : passwords)
        for (std::size_t pos = 0; pos < p.size(); ++pos) observed[pos * 4 + set_of(p[pos])] += 1;
    const double free_share = double(GENERATED_EXTRA_DRAWS) / GENERATED_PASSWORD_LENGTH;
    for (std::size_t pos = 0; pos < GENERATED_PASSWORD_LENGTH; ++pos)
        for (const auto set : SETS)
            expected.push_back(
                double(passwords.size()) *
                (1.0 / GENERATED_PASSWORD_LENGTH + free_share * double(set.size()) / PASSWORD_ALL.size()));
    // Each position's four counts sum to the number of passwords: three degrees of freedom per position.
    EXPECT_LT(chi_square(observed, expected), chi_square_bound(GENERATED_PASSWORD_LENGTH * 3));
}

// One sample of generated passwords for all three checks: each test runs in a process of its own,
// so a sample shared between tests would be generated once per test.
TEST(GeneratedPasswords, AreValidUniformAndShuffled) {
    std::vector<std::string> passwords;
    passwords.reserve(GENERATED_COUNT);
    for (int i = 0; i < GENERATED_COUNT; ++i) passwords.push_back(generate_password());
    {
        SCOPED_TRACE("every password has the right length, characters and score");
        check_every_password(passwords);
    }
    {
        SCOPED_TRACE("every pool character is used as often as expected");
        check_character_frequencies(passwords);
    }
    {
        SCOPED_TRACE("the guaranteed characters stand at random positions");
        check_guaranteed_positions(passwords);
    }
}

}  // namespace
}  // namespace kalvor

// With 85 choices and one byte per draw, the byte 255 alone would bias the result: it is drawn
// again, and the other 255 byte values map to the characters three each.
TEST(UniformIndex, RejectsExactlyTheBiasingBytes) {
    using kalvor::uniform_index;
    std::vector<int> hits(85, 0);
    for (unsigned value = 0; value < 255; ++value) {
        int calls = 0;
        const std::size_t index = uniform_index(85, [&] {
            ++calls;
            return static_cast<unsigned char>(value);
        });
        EXPECT_EQ(calls, 1) << value;
        ASSERT_LT(index, 85u);
        ++hits[index];
    }
    for (int h : hits) EXPECT_EQ(h, 3);

    std::vector<unsigned char> bytes = {255, 255, 7};
    std::size_t next = 0;
    EXPECT_EQ(uniform_index(85, [&] { return bytes[next++]; }), 7u);
    EXPECT_EQ(next, 3u) << "255 is drawn again, twice";

    // For 26 choices the incomplete block is 234..255.
    next = 0;
    bytes = {234, 255, 233};
    EXPECT_EQ(uniform_index(26, [&] { return bytes[next++]; }), 233u % 26);
    EXPECT_EQ(next, 3u);
}
