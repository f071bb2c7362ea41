// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace kalvor {

// The text without its leading and trailing code points of the Unicode White_Space property: how
// every value typed or imported into a record is cleaned (the window's editor, kalvor-cli, the
// imports). An ill-formed sequence at either end stops the trimming there.
std::string_view trim_whitespace(std::string_view text);

}  // namespace kalvor
