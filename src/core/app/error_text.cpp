// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/error_text.hpp"

#include "core/app/translations.hpp"

namespace kalvor {
namespace {

// Turns an error into text in a chosen language. The overload for exceptions splits the error into
// parts and passes them to the other one, which gives error_text_in three lookups; each joins a
// prefix and an id into a translation key and calls translate.
std::string key_of(std::string_view prefix, std::string_view id) {
    std::string key(prefix);
    key += id;
    return key;
}

}  // namespace

std::string error_text(std::string_view language_id, const ErrorParts& parts) {
    // The lambdas copy only the view, so the characters behind language_id must stay alive until
    // error_text_in returns.
    const ErrorWording wording{[language_id](ErrorKind kind) {
                                   return translate(language_id, key_of("err_", error_kind_info(kind).id));
                               },
                               [language_id](int error) {
                                   return translate(language_id,
                                                    key_of("err_reason_", error_reason_info(error).id));
                               },
                               [language_id](std::string_view field) {
                                   return translate(language_id, key_of("err_field_", field));
                               }};
    return error_text_in(parts, wording);
}

std::string error_text(std::string_view language_id, const std::exception& error) {
    return error_text(language_id, error_parts(error));
}

}  // namespace kalvor
