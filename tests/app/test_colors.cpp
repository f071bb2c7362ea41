// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/app/colors.hpp"

namespace kalvor {
namespace {

// Checks the colour helpers, from reading and writing hex strings up to the contrast of whole
// schemes. A scheme's map goes through derived_colors, whose result is mixed from the scheme's own
// colours and returned as hex strings, so most checks compare plain text. The contrast tests feed
// these strings to contrast_ratio, text_on_fill and with_contrast, and the last one does so for
// every entry of COLOR_SCHEMES. Nothing here changes shared state: where a test needs other
// colours it alters its own copy of a scheme.
struct DerivedCase {
    const char* scheme;
    ColorMap derived;
};

TEST(DerivedColors, EveryShippedSchemeGivesTheDocumentedColours) {
    const DerivedCase cases[] = {
        {"petroleum",
         {{"app_bg", "#0e3137"},
          {"panel", "#16474f"},
          {"panel_high", "#2f646d"},
          {"panel_low", "#113a40"},
          {"border_soft", "#29767e"},
          {"danger", "#ef4444"}}},
        {"pink",
         {{"app_bg", "#311326"},
          {"panel", "#4c1d3b"},
          {"panel_high", "#70375c"},
          {"panel_low", "#3a162d"},
          {"border_soft", "#88446a"},
          {"danger", "#ef4444"}}},
        {"forest",
         {{"app_bg", "#10291b"},
          {"panel", "#1a3f2a"},
          {"panel_high", "#36614a"},
          {"panel_low", "#13311f"},
          {"border_soft", "#3d7755"},
          {"danger", "#ef4444"}}},
        {"midnight",
         {{"app_bg", "#121a2e"},
          {"panel", "#1c2847"},
          {"panel_high", "#37476c"},
          {"panel_low", "#151e36"},
          {"border_soft", "#435985"},
          {"danger", "#ef4444"}}},
    };
    for (const DerivedCase& c : cases) {
        // The maps are compared whole, so a key too many or too few fails just as a wrong colour
        // does. The scheme's id is printed because the loop would otherwise not tell which case
        // failed.
        EXPECT_EQ(derived_colors(color_scheme(c.scheme)), c.derived) << c.scheme;
    }
}

TEST(DerivedColors, FollowTheSchemeGivenNotAFixedTable) {
    // A copy, since color_scheme hands out a reference to the stored map and the edits below must
    // not reach the other tests.
    ColorMap colors = color_scheme("pink");
    colors["bg"] = "#000000";
    colors["field"] = "#640000";
    colors["border"] = "#ffffff";
    const ColorMap derived = derived_colors(colors);
    // app_bg lies between bg and black, so a black bg leaves it black. The values below are worked
    // by channel: 34 is 0x22, 112.4 rounds to 112 or 0x70, 20.4 to 20 or 0x14, and 96.9 to 97 or
    // 0x61.
    EXPECT_EQ(derived.at("app_bg"), "#000000");
    EXPECT_EQ(derived.at("panel"), "#220000");        // 100 * 0.34 = 34
    EXPECT_EQ(derived.at("panel_high"), "#701414");   // 100 + 155 * 0.08 = 112.4; 255 * 0.08 = 20.4
    EXPECT_EQ(derived.at("border_soft"), "#616161");  // 255 - 255 * 0.62 = 96.9
    // A missing source colour is an error, not a silent default. `derived` is a separate map and
    // is not affected.
    colors.erase("field");
    EXPECT_THROW(derived_colors(colors), std::out_of_range);
}

TEST(ColorSchemes, OrderNamesAndFallback) {
    EXPECT_EQ(color_scheme_ids(), (std::vector<std::string>{"petroleum", "pink", "forest", "midnight"}));
    // Matched to COLOR_SCHEMES by position, so a scheme that is added or moved needs its name at
    // the same place here.
    const char* names[] = {"Petrolejová", "Malinová", "Lesní", "Noční modrá"};
    for (size_t i = 0; i < COLOR_SCHEMES.size(); ++i) {
        EXPECT_EQ(COLOR_SCHEMES[i].colors.at("name"), names[i]);
        // The 15 members include "name", which is a label and not a colour.
        EXPECT_EQ(COLOR_SCHEMES[i].colors.size(), 15u) << COLOR_SCHEMES[i].id;
        EXPECT_EQ(COLOR_SCHEMES[i].colors.at("panel"), COLOR_SCHEMES[i].colors.at("bg"));
        EXPECT_EQ(COLOR_SCHEMES[i].colors.at("border"), COLOR_SCHEMES[i].colors.at("accent"));
    }
    EXPECT_EQ(color_scheme("midnight").at("login_button_pressed"), "#345494");
    // Addresses are compared, not contents: an unknown id gives the stored petroleum map itself.
    // The next line shows that ids are case-sensitive, as "Pink" falls back too.
    EXPECT_EQ(&color_scheme("no-such-scheme"), &color_scheme("petroleum"));
    EXPECT_EQ(&color_scheme("Pink"), &color_scheme("petroleum"));
}

TEST(MixColor, HalfwayRoundsToEven) {
    // This line and the next belong together: rounding halves up would give 3 and 4, cutting them
    // off 2 and 3, and only half-to-even gives 2 and 4.
    EXPECT_EQ(mix_color("#000000", "#050505", 0.5), "#020202");   // 2.5 -> 2
    EXPECT_EQ(mix_color("#000000", "#070707", 0.5), "#040404");   // 3.5 -> 4
    EXPECT_EQ(mix_color("#000000", "#010305", 0.5), "#000202");   // 0.5, 1.5, 2.5
    EXPECT_EQ(mix_color("#0a0a0a", "#000000", 0.25), "#080808");  // 7.5 -> 8
}

TEST(MixColor, EndpointsGiveSourceAndTargetInLowerCase) {
    // Even a fraction of 0 passes through parsing and formatting, so the result is lower case with
    // a single number sign whatever the input looked like.
    EXPECT_EQ(mix_color("#ABCDEF", "#123456", 0.0), "#abcdef");
    EXPECT_EQ(mix_color("#ABCDEF", "#12F4E6", 1.0), "#12f4e6");
    EXPECT_EQ(mix_color("##FFffFF", "#000000", 0.0), "#ffffff");
}

TEST(HexToRgb, StripsEveryLeadingNumberSignAndReadsEitherCase) {
    EXPECT_EQ(hex_to_rgb("#123f46"), (std::array<int, 3>{0x12, 0x3f, 0x46}));
    EXPECT_EQ(hex_to_rgb("###A0b1C2"), (std::array<int, 3>{0xa0, 0xb1, 0xc2}));
    EXPECT_EQ(hex_to_rgb("ffffff"), (std::array<int, 3>{255, 255, 255}));
    // Digits after the sixth are ignored, so the trailing 7f does not change the colour.
    EXPECT_EQ(hex_to_rgb("#0000007f"), (std::array<int, 3>{0, 0, 0}));
    // "#12345g" and "#1#2345" both have six characters once the leading sign is gone, so a check
    // of the length alone would let them through; each character must be a hex digit.
    for (const char* bad : {"", "###", "#12345", "#12345g", "#1#2345"}) {
        EXPECT_THROW(hex_to_rgb(bad), std::invalid_argument) << bad;
    }
}

TEST(RgbToHex, TwoLowerCaseDigitsPerChannel) {
    EXPECT_EQ(rgb_to_hex(0, 10, 255), "#000aff");
    EXPECT_EQ(rgb_to_hex(0xab, 0xcd, 0xef), "#abcdef");
    // A channel outside 0 to 255 is refused rather than clamped, since 256 does not fit in two hex
    // digits.
    EXPECT_THROW(rgb_to_hex(256, 0, 0), std::invalid_argument);
    EXPECT_THROW(rgb_to_hex(0, -1, 0), std::invalid_argument);
}

}  // namespace
}  // namespace kalvor

namespace kalvor {
namespace {

TEST(Contrast, KnownRatios) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance: 1.05 / 0.05 = 21 for
    // white and black, and 1 for two equal colours.
    EXPECT_NEAR(contrast_ratio("#000000", "#ffffff"), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio("#ffffff", "#ffffff"), 1.0, 1e-9);
    // Symmetric, and the petroleum label text on its primary fill as measured before the fix.
    EXPECT_NEAR(contrast_ratio("#123f46", "#0f7f86"), contrast_ratio("#0f7f86", "#123f46"), 1e-12);
    EXPECT_NEAR(contrast_ratio("#123f46", "#0f7f86"), 2.41, 0.01);
}

TEST(Contrast, TextOnFillTakesWhicheverReadsBetter) {
    EXPECT_EQ(text_on_fill("#0f7f86", "#f4fbfb"), "#f4fbfb");   // dark teal: the light text
    EXPECT_EQ(text_on_fill("#e08e0b", "#ffffff"), NEAR_BLACK);  // orange: near-black
    EXPECT_EQ(text_on_fill("#FFFFFF", "#F4FBFB"), NEAR_BLACK);
}

TEST(Contrast, WithContrastKeepsAReadableColourAndLiftsAnotherOnlyAsFarAsNeeded) {
    // White on black already has 21, so the colour comes back unchanged.
    EXPECT_EQ(with_contrast("#ffffff", "#000000", 4.5), "#ffffff");
    const std::string lifted = with_contrast("#ef4444", "#0e3137", 4.5);
    EXPECT_GE(contrast_ratio(lifted, "#0e3137"), 4.5);
    // Going 5 % back towards the original colour already drops below 4.5, which shows that the
    // lift stopped close to the least that is needed.
    EXPECT_LT(contrast_ratio(mix_color(lifted, "#ef4444", 0.05), "#0e3137"), 4.5) << lifted;
    // On a light background the colour has to move towards black, as lightening it would only
    // lower the ratio.
    EXPECT_GE(contrast_ratio(with_contrast("#777777", "#f0f0f0", 4.5), "#f0f0f0"), 4.5);  // darkened
}

// Every style's label text on every fill it takes (normal, under the pointer, pressed), the
// outlined danger button on its pane, and the focus ring (accent outside, the label colour inside)
// against the fill and against the pane, in every scheme.
TEST(Contrast, EveryStyleReadsInEveryScheme) {
    const char* const role_fills[] = {"#444444", "#00a47a", "#e08e0b"};  // the base theme's roles
    for (const ColorSchemeEntry& scheme : COLOR_SCHEMES) {
        const ColorMap& c = scheme.colors;
        const ColorMap d = derived_colors(c);
        struct Fill {
            const char* style;
            std::string fill, light, pane;
        };
        std::vector<Fill> fills;
        for (const char* key : {"primary", "primary_hover", "login_button_pressed"})
            fills.push_back({"PrimaryWide", c.at(key), c.at("text"), d.at("app_bg")});
        for (const char* key : {"login_button", "login_button_hover", "login_button_pressed"})
            fills.push_back({"LoginAccent", c.at(key), c.at("text"), d.at("panel")});
        // Three states for each role: the base, 12 % towards white and 15 % towards black. For
        // #444444 a channel of 68 becomes 90 (68 + 187 * 0.12) and 58 (68 * 0.85).
        for (const char* base : role_fills)
            for (const std::string& fill :
                 {std::string(base), mix_color(base, "#ffffff", 0.12), mix_color(base, "#000000", 0.15)})
                fills.push_back({"role", fill, "#ffffff", d.at("app_bg")});
        for (const Fill& f : fills) {
            const std::string label = text_on_fill(f.fill, f.light);
            const std::string where = scheme.id + " " + f.style + " " + f.fill;
            // The ratio is symmetric and the ring's inner edge has the label's colour, so one
            // check covers both the text and that edge.
            EXPECT_GE(contrast_ratio(label, f.fill), 4.5) << where << " (and the ring's inner edge)";
            // The ring is not text, so the lower limit of 3.0 applies to it.
            EXPECT_GE(contrast_ratio(c.at("accent"), f.pane), 3.0) << where << " ring on the pane";
        }
        const std::string danger = with_contrast(d.at("danger"), d.at("app_bg"), 4.5);
        EXPECT_GE(contrast_ratio(danger, d.at("app_bg")), 4.5) << scheme.id << " Smazat";
    }
}

}  // namespace
}  // namespace kalvor
