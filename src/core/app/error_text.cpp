// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/error_text.hpp"

#include <cstring>

#include "core/app/translations.hpp"

namespace kalvor {
namespace {

std::string key_of(std::string_view prefix, std::string_view id) {
    std::string key(prefix);
    key += id;
    return key;
}

std::string reason_text(std::string_view language_id, int error) {
    std::string reason = translate(language_id, key_of("err_reason_", error_reason_info(error).id));
    if (const auto at = reason.find("{system}"); at != std::string::npos)
        reason.replace(at, std::strlen("{system}"), std::strerror(error));
    return reason;
}

std::string cause_text(std::string_view language_id, const std::exception_ptr& cause) {
    if (!cause) return {};
    try {
        std::rethrow_exception(cause);
    } catch (const std::exception& e) {
        return error_text(language_id, e);
    } catch (...) {
        return {};
    }
}

}  // namespace

std::string error_text(std::string_view language_id, const ErrorParts& parts) {
    std::string text;
    for (const ErrorPart& part : parts) {
        if (!text.empty()) text += ' ';
        if (part.kind == ErrorKind::other) {
            text += part.text;
            continue;
        }
        const std::string sentence = translate(language_id, key_of("err_", error_kind_info(part.kind).id));
        const std::string field =
            part.field.empty() ? std::string() : translate(language_id, key_of("err_field_", part.field));
        text += fill_error_text(sentence, part, reason_text(language_id, part.error), field,
                                cause_text(language_id, part.cause));
    }
    return text;
}

std::string error_text(std::string_view language_id, const std::exception& error) {
    return error_text(language_id, error_parts(error));
}

}  // namespace kalvor
