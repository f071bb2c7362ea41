// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/vault/errors.hpp"

namespace kalvor {

// The text of a failure in the language `language_id` (one of LANGUAGES; Czech for an unknown
// one): the vault's, the folder checks' and the file operations' errors and the standard
// library's file-system errors from the translation tables, with their paths, names and reasons
// filled in; any other exception by its what().
std::string error_text(std::string_view language_id, const std::exception& error);
std::string error_text(std::string_view language_id, const ErrorParts& parts);

}  // namespace kalvor
