#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvor {

// Standard alphabet (+ /) with "=" padding.
std::string base64_encode(std::string_view bytes);
// URL-safe alphabet (- _) with "=" padding.
std::string base64url_encode(std::string_view bytes);

// The vault envelope's reader: characters outside the standard alphabet are skipped, an
// incomplete last group needs its "=" somewhere after it, leftover bits are ignored.
// nullopt when the text cannot be decoded.
std::optional<std::string> base64_decode_lenient(std::string_view text);

// URL-safe, padded, nothing else allowed: the form of a Fernet token.
std::optional<std::string> base64url_decode_strict(std::string_view text);

}  // namespace kalvor
