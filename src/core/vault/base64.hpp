// SPDX-License-Identifier: GPL-3.0-or-later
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
// The standard base64 of the URL-safe base64 of `bytes` (how the vault envelope holds a token),
// written to `out` on the calling thread: base64_encoded_size(base64_encoded_size(size)) characters.
// Cut at a multiple of 9 bytes, the text of the whole is the texts of the pieces one after another.
void base64_of_base64url_to(std::string_view bytes, char* out);
constexpr std::size_t base64_encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// The vault envelope's reader: characters outside the standard alphabet are skipped, an
// incomplete last group needs its "=" somewhere after it, leftover bits are ignored.
// nullopt when the text cannot be decoded.
std::optional<std::string> base64_decode_lenient(std::string_view text);

// The lenient decoder's common case: true when the text is alphabet characters followed only by
// "=" (then `out` is the result, or nullopt when the padding does not fit); false, touching
// nothing, for any other text.
bool base64_decode_plain(std::string_view text, std::optional<std::string>& out);

// The same decoding written to `out`, which may be the text's own first byte or lie before it, so
// that a large text is decoded where it lies. Nothing is written unless the result is `decoded`;
// `size` is then the count of bytes.
enum class PlainBase64 { not_plain, bad_padding, decoded };
PlainBase64 base64_decode_plain_to(std::string_view text, char* out, std::size_t& size);

// URL-safe, padded, nothing else allowed: the form of a Fernet token.
std::optional<std::string> base64url_decode_strict(std::string_view text);
// The same in place: the text is replaced by its bytes. False, with the text's content
// unspecified, when it is not of that form.
bool base64url_decode_strict_in_place(std::string& text);

}  // namespace kalvor
