// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tools/password_tools.hpp"

namespace kalvor {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The first `length` characters of `letters` repeated over and over.
std::string cycle(std::string_view letters, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += letters[i % letters.size()];
    return out;
}

struct ScoreCase {
    const char* shape;
    std::string password;
    int score;
};

TEST(PasswordStrengthScore, ScoresPasswordsByShape) {
    const std::vector<ScoreCase> cases = {
        {"empty", "", 0},
        {"one lower-case letter", "a", 0},
        {"lower, upper and digit, all different", "aB3", 2},
        {"six different characters of all four classes", "aB3!cD", 3},
        {"seven different lower-case letters", "abcdefg", 0},
        {"eight copies of one lower-case letter", "aaaaaaaa", 0},
        {"eight different lower-case letters", "abcdefgh", 1},
        {"eight lower-case letters, two different", "abababab", 0},
        {"ten: capital, seven lower with one repeat, digit, punctuation", "Abcdeffg1!", 4},
        {"twelve copies of one digit", "111111111111", 1},
        {"twelve different lower-case letters", "abcdefghijkl", 2},
        {"fifteen lower-case letters, four different", cycle("abcd", 15), 1},
        {"fifteen lower-case letters, five different", cycle("abcde", 15), 2},
        {"sixteen different from lower, upper and digits", "abcdeABCDE012345", 4},
        {"sixteen different lower-case letters", "abcdefghijklmnop", 3},
        {"twenty spaces", repeat(" ", 20), 2},
        {"twenty-four lower-case letters, seven different", cycle("abcdefg", 24), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(password_strength_score(c.password), c.score) << c.shape;
}

TEST(PasswordStrengthScore, PenalisesFewDistinctCharactersAgainstAThirdOfTheLengthRoundedDown) {
    EXPECT_EQ(password_strength_score(cycle("abc", 10)), 1);   // 3 distinct, 10 / 3 = 3: no penalty
    EXPECT_EQ(password_strength_score(cycle("abc", 12)), 1);   // 3 distinct, 12 / 3 = 4: penalty
    EXPECT_EQ(password_strength_score(cycle("abcd", 12)), 2);  // 4 distinct, exactly a third
    EXPECT_EQ(password_strength_score("aB"), 0);               // fewer than 3 distinct, however short
}

TEST(PasswordStrengthScore, CountsLengthInCodePoints) {
    // Eight two-byte letters: by bytes this would be sixteen characters and score 3.
    EXPECT_EQ(password_strength_score("čřžýáíéů"), 1);
    // Twelve different three- and four-byte characters with no class: length points only.
    EXPECT_EQ(password_strength_score("€£¥₩₹₽★☆♠♣♥😀"), 2);
    // Repeats are counted per code point: one emoji twelve times has one distinct character.
    EXPECT_EQ(password_strength_score(repeat("😀", 12)), 1);
}

enum class Class { lower, upper, digit, punctuation, none };

struct PropertyCase {
    const char* name;
    const char* character;  // UTF-8
    Class expected;
};

// Eight different characters of one class each; one more character from another class adds exactly
// one point, from the same class or from none adds nothing.
struct Base {
    Class cls;
    const char* text;
};

TEST(PasswordStrengthScore, ClassifiesCharactersByUnicodeProperties) {
    const std::vector<PropertyCase> cases = {
        {"ASCII lower", "q", Class::lower},
        {"Czech lower with caron", "ř", Class::lower},
        {"feminine ordinal U+00AA (Lo, Lowercase)", "\u00AA", Class::lower},
        {"modifier letter small h U+02B0", "\u02B0", Class::lower},
        {"Greek small alpha", "α", Class::lower},
        {"ASCII upper", "Q", Class::upper},
        {"Czech capital with caron", "Ř", Class::upper},
        {"Roman numeral one U+2160 (Nl, Uppercase)", "\u2160", Class::upper},
        {"Cyrillic capital", "Ж", Class::upper},
        {"titlecase U+01C5", "\u01C5", Class::none},
        {"ASCII digit", "7", Class::digit},
        {"Arabic-Indic digit three U+0663", "\u0663", Class::digit},
        {"Devanagari digit five U+096B", "\u096B", Class::digit},
        {"superscript two U+00B2", "\u00B2", Class::digit},
        {"circled digit one U+2460", "\u2460", Class::digit},
        {"vulgar fraction one half U+00BD", "\u00BD", Class::none},
        {"Roman numeral small one U+2170 (Lowercase, not a digit)", "\u2170", Class::lower},
        {"exclamation mark", "!", Class::punctuation},
        {"slash", "/", Class::punctuation},
        {"at sign", "@", Class::punctuation},
        {"backtick", "`", Class::punctuation},
        {"tilde", "~", Class::punctuation},
        {"space", " ", Class::none},
        {"en dash", "–", Class::none},
        {"typographic quote", "„", Class::none},
        {"euro sign", "€", Class::none},
        {"section sign", "§", Class::none},
        {"CJK ideograph", "中", Class::none},
        {"Hebrew letter", "א", Class::none},
        {"no-break space", "\u00A0", Class::none},
        {"DEL", "\x7F", Class::none},
    };
    const std::vector<Base> bases = {
        {Class::lower, "abcdefgh"},
        {Class::upper, "ABCDEFGH"},
        {Class::digit, "12345678"},
        {Class::punctuation, "!#$%&()*"},
    };
    for (const auto& base : bases) {
        ASSERT_EQ(password_strength_score(base.text), 1) << base.text;
        for (const auto& c : cases) {
            const bool adds_class = c.expected != Class::none && c.expected != base.cls;
            EXPECT_EQ(password_strength_score(std::string(base.text) + c.character), adds_class ? 2 : 1)
                << c.name << " after " << base.text;
        }
    }
}

TEST(PasswordStrengthScore, CharactersOutsideEveryClassGiveNoBonusAndNoPenalty) {
    EXPECT_EQ(password_strength_score("€ 中§"), 0);
    EXPECT_EQ(password_strength_score("€ 中§א–„¥"), 1);
    EXPECT_EQ(password_strength_score("€ 中§א–„¥a"), 1);
}

TEST(PasswordStrengthScore, IllFormedUtf8CountsAsReplacementCharacters) {
    // A stray byte is one U+FFFD: seven letters and it make eight characters.
    EXPECT_EQ(password_strength_score("abcdefg\xFF"), 1);
    // A truncated three-byte sequence is one character, not two: seven in all.
    EXPECT_EQ(password_strength_score("abcdef\xE2\x82"), 0);
    // Different ill-formed bytes all become the same U+FFFD.
    EXPECT_EQ(password_strength_score("\xFF\xFE\xC0\x80\xF8\xFF\xFE\xFF"), 0);
    // U+FFFD itself belongs to no class.
    EXPECT_EQ(password_strength_score("ABCDEFGH\xFF"), 1);
}

TEST(PasswordStrengthMeter, LightsScoreBarsFromTheLeft) {
    for (int score = 0; score <= PASSWORD_STRENGTH_MAX; ++score) {
        const auto meter = password_strength_meter(score, "#accent", "#soft");
        EXPECT_EQ(meter.score, score);
        EXPECT_EQ(meter.text_key, "strength_" + std::to_string(score));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(meter.segment_colors[i], i < score ? "#accent" : "#soft")
                << "score " << score << ", bar " << i;
    }
}

TEST(PasswordStrengthMeter, ClampsScoresOutsideTheScale) {
    EXPECT_EQ(password_strength_meter(-1, "a", "s").text_key, "strength_0");
    EXPECT_EQ(password_strength_meter(9, "a", "s").segment_colors.back(), "a");
}

}  // namespace
}  // namespace kalvor
