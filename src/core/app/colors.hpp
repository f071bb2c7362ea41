// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor {

// A colour scheme or a set of derived colours: key -> "#rrggbb" (a scheme also has a "name").
using ColorMap = std::map<std::string, std::string>;

struct ColorSchemeEntry {
    std::string id;
    ColorMap colors;
};

// The four schemes in the order of the settings dialog's list. Every scheme holds "name" (its display
// name in every language) and the colours bg, panel, field, primary, primary_hover, accent, text,
// muted, border, login_field, login_button, login_button_hover, login_button_pressed and disabled.
extern const std::vector<ColorSchemeEntry> COLOR_SCHEMES;

// The scheme with the given id; an unknown id gives the petroleum scheme.
const ColorMap& color_scheme(std::string_view id);

// The scheme ids in the order of COLOR_SCHEMES.
std::vector<std::string> color_scheme_ids();

// Parses "#rrggbb" (any number of leading '#', hex digits of either case); characters after the six
// digits are ignored. Throws std::invalid_argument when six hex digits do not follow.
std::array<int, 3> hex_to_rgb(std::string_view color);

// "#rrggbb" in lower case. Throws std::invalid_argument for a channel outside 0..255.
std::string rgb_to_hex(int r, int g, int b);

// Each channel moves from `color` towards `target` by `ratio` and is rounded to the nearest integer,
// a value exactly halfway going to the even one. Ratio 0 gives `color`, ratio 1 gives `target`
// (both in lower case).
std::string mix_color(std::string_view color, std::string_view target, double ratio);

// The six colours computed from a scheme: app_bg, panel, panel_high, panel_low, border_soft and
// danger. Computed afresh on every call. Throws std::out_of_range when a scheme key is missing.
ColorMap derived_colors(const ColorMap& colors);

// Relative luminance (sRGB, 0 for black to 1 for white) and the contrast ratio of two colours
// (1 to 21), as the web's accessibility guidelines define them: 4.5 is what normal text needs
// against its background, 3 what a focus ring or a border needs.
double relative_luminance(std::string_view color);
double contrast_ratio(std::string_view a, std::string_view b);

inline constexpr const char* NEAR_BLACK = "#0a0a0a";

// The colour for text on a filled control: `light` (a near-white text colour) or NEAR_BLACK,
// whichever contrasts more with `fill`. The fill itself stays as it is.
std::string text_on_fill(std::string_view fill, std::string_view light);

// `color`, or the least mix of it towards white (or black, on a light background) that reaches
// `ratio` against `background`: the same hue, readable.
std::string with_contrast(std::string_view color, std::string_view background, double ratio);

}  // namespace kalvor
