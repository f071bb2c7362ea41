#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvor {

// Standard alphabet (+ /) with "=" padding.
std::string base64_encode(std::string_view bytes);
// The same, appended to `out` without an intermediate string.
void base64_encode_append(std::string& out, std::string_view bytes);
// URL-safe alphabet (- _) with "=" padding.
std::string base64url_encode(std::string_view bytes);

// The vault envelope's reader: characters outside the standard alphabet are skipped, an
// incomplete last group needs its "=" somewhere after it, leftover bits are ignored.
// nullopt when the text cannot be decoded.
std::optional<std::string> base64_decode_lenient(std::string_view text);

// The lenient decoder's common case: true when the text is alphabet characters followed only by
// "=" (then `out` is the result, or nullopt when the padding does not fit); false, touching
// nothing, for any other text.
bool base64_decode_plain(std::string_view text, std::optional<std::string>& out);

// URL-safe, padded, nothing else allowed: the form of a Fernet token.
std::optional<std::string> base64url_decode_strict(std::string_view text);

}  // namespace kalvor
