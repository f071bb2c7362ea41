// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/colors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kalvor {

// Holds the colour schemes as hex text and does the arithmetic on them. hex_to_rgb turns a colour
// into channels, which are either mixed and written back by rgb_to_hex or weighed into a
// luminance; the contrast functions compare luminances and mix until a colour is readable. A
// malformed colour throws from the parser up through all of these. The first table entry doubles
// as the fallback, so reordering the table changes what an unknown id gets.
const std::vector<ColorSchemeEntry> COLOR_SCHEMES = {
    {"petroleum",
     {{"name", "Petrolejová"},
      {"bg", "#123f46"},
      {"panel", "#123f46"},
      {"field", "#1d5660"},
      {"primary", "#0f7f86"},
      {"primary_hover", "#11959d"},
      {"accent", "#4fd1d9"},
      {"text", "#f4fbfb"},
      {"muted", "#a8cfd2"},
      {"border", "#4fd1d9"},
      {"login_field", "#0f343a"},
      {"login_button", "#0f8f98"},
      {"login_button_hover", "#11a7b1"},
      {"login_button_pressed", "#0b747b"},
      {"disabled", "#49696d"}}},
    {"pink",
     {{"name", "Malinová"},
      {"bg", "#3f1831"},
      {"panel", "#3f1831"},
      {"field", "#64264e"},
      {"primary", "#b93173"},
      {"primary_hover", "#d04489"},
      {"accent", "#ff8dc7"},
      {"text", "#fff7fb"},
      {"muted", "#f2bfd8"},
      {"border", "#ff8dc7"},
      {"login_field", "#321227"},
      {"login_button", "#c83a7c"},
      {"login_button_hover", "#e04b92"},
      {"login_button_pressed", "#99265f"},
      {"disabled", "#75586a"}}},
    {"forest",
     {{"name", "Lesní"},
      {"bg", "#153522"},
      {"panel", "#153522"},
      {"field", "#24533a"},
      {"primary", "#2c8d5a"},
      {"primary_hover", "#35a96d"},
      {"accent", "#7ee2a8"},
      {"text", "#f5fff8"},
      {"muted", "#b6d9c3"},
      {"border", "#7ee2a8"},
      {"login_field", "#102919"},
      {"login_button", "#2f965e"},
      {"login_button_hover", "#39b472"},
      {"login_button_pressed", "#237448"},
      {"disabled", "#526b5b"}}},
    {"midnight",
     {{"name", "Noční modrá"},
      {"bg", "#17213b"},
      {"panel", "#17213b"},
      {"field", "#26375f"},
      {"primary", "#4267b2"},
      {"primary_hover", "#557bd1"},
      {"accent", "#8ab4ff"},
      {"text", "#f6f9ff"},
      {"muted", "#bac8e6"},
      {"border", "#8ab4ff"},
      {"login_field", "#11192e"},
      {"login_button", "#466fbd"},
      {"login_button_hover", "#5a85dc"},
      {"login_button_pressed", "#345494"},
      {"disabled", "#55627d"}}},
};

// The reference points into COLOR_SCHEMES, so it needs no copy to stay valid while the program
// runs. The fallback relies on the table not being empty.
const ColorMap& color_scheme(std::string_view id) {
    for (const ColorSchemeEntry& scheme : COLOR_SCHEMES) {
        if (scheme.id == id) return scheme.colors;
    }
    return COLOR_SCHEMES.front().colors;
}

std::vector<std::string> color_scheme_ids() {
    std::vector<std::string> ids;
    for (const ColorSchemeEntry& scheme : COLOR_SCHEMES) ids.push_back(scheme.id);
    return ids;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::array<int, 3> hex_to_rgb(std::string_view color) {
    const size_t start = color.find_first_not_of('#');
    // Empty text or nothing but '#' gives npos, and substr would throw std::out_of_range for it;
    // the empty view leads to the invalid_argument below instead.
    const std::string_view digits =
        start == std::string_view::npos ? std::string_view{} : color.substr(start);
    if (digits.size() < 6) throw std::invalid_argument("colour needs six hexadecimal digits");
    std::array<int, 3> rgb{};
    for (size_t channel = 0; channel < 3; ++channel) {
        const int high = hex_digit(digits[2 * channel]);
        const int low = hex_digit(digits[2 * channel + 1]);
        if (high < 0 || low < 0) throw std::invalid_argument("colour has a non-hexadecimal digit");
        // The pair "1d" gives 1 * 16 + 13 = 29.
        rgb[channel] = high * 16 + low;
    }
    return rgb;
}

std::string rgb_to_hex(int r, int g, int b) {
    for (int channel : {r, g, b}) {
        if (channel < 0 || channel > 255) throw std::invalid_argument("colour channel outside 0..255");
    }
    // Seven characters and the terminator fit exactly, because the range check above limits each
    // channel to two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

std::string mix_color(std::string_view color, std::string_view target, double ratio) {
    const std::array<int, 3> from = hex_to_rgb(color);
    const std::array<int, 3> to = hex_to_rgb(target);
    std::array<int, 3> mixed{};
    for (size_t channel = 0; channel < 3; ++channel) {
        // Mixing "#123f46" towards black by 0.22 takes red from 18 to 14.04, so 14, and the whole
        // colour to "#0e3137". A ratio outside 0..1 can push a channel out of range, and
        // rgb_to_hex then throws.
        const double value = from[channel] + (to[channel] - from[channel]) * ratio;
        // The default rounding mode rounds to nearest with ties to even.
        mixed[channel] = static_cast<int>(std::nearbyint(value));
    }
    return rgb_to_hex(mixed[0], mixed[1], mixed[2]);
}

// The "panel" returned here is mixed from bg and field; the scheme's own entry of that name is not
// read.
ColorMap derived_colors(const ColorMap& colors) {
    const std::string& bg = colors.at("bg");
    const std::string& field = colors.at("field");
    return {
        {"app_bg", mix_color(bg, "#000000", 0.22)},
        {"panel", mix_color(bg, field, 0.34)},
        {"panel_high", mix_color(field, "#ffffff", 0.08)},
        {"panel_low", mix_color(bg, "#000000", 0.08)},
        {"border_soft", mix_color(colors.at("border"), bg, 0.62)},
        {"danger", "#ef4444"},
    };
}

double relative_luminance(std::string_view color) {
    const std::array<int, 3> rgb = hex_to_rgb(color);
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        // Undoes the sRGB gamma. Channels 0 to 10 take the straight part of the curve, as 10 / 255
        // is just under the limit.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

double contrast_ratio(std::string_view a, std::string_view b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    // Ordering the two makes the argument order irrelevant. Black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string text_on_fill(std::string_view fill, std::string_view light) {
    // A tie goes to the light colour. Mixing it with itself only normalises the text to lower-case
    // "#rrggbb".
    return contrast_ratio(light, fill) >= contrast_ratio(NEAR_BLACK, fill) ? mix_color(light, light, 0)
                                                                           : std::string(NEAR_BLACK);
}

std::string with_contrast(std::string_view color, std::string_view background, double ratio) {
    // Near luminance 0.18 white and black contrast about equally with the background, so this
    // picks the end that can reach further.
    const char* away = relative_luminance(background) < 0.18 ? "#ffffff" : "#000000";
    // Contrast need not rise at every step: a colour darker than its dark background first has to
    // pass the background's brightness. Trying each percent in turn still finds the smallest one
    // that works, and step 0 keeps a colour that is already readable.
    for (int step = 0; step <= 100; ++step) {
        std::string mixed = mix_color(color, away, step / 100.0);
        if (contrast_ratio(mixed, background) >= ratio) return mixed;
    }
    // Reached when even pure white or black falls short of the ratio, so the result may have less
    // contrast than asked for.
    return away;
}

}  // namespace kalvor
