// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Time-based one-time codes (RFC 6238) from the otpauth:// URIs that authenticator apps export and
// QR codes carry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalvor {

enum class TotpAlgorithm { Sha1, Sha256, Sha512 };

struct TotpParameters {
    std::vector<unsigned char> secret;  // the decoded key, wiped when the parameters go
    std::string issuer;                 // may be empty
    std::string account;                // the label's account part; may be empty
    TotpAlgorithm algorithm = TotpAlgorithm::Sha1;
    int digits = 6;
    std::int64_t period = 30;  // seconds

    TotpParameters() = default;
    TotpParameters(const TotpParameters&) = default;
    TotpParameters(TotpParameters&&) = default;
    TotpParameters& operator=(const TotpParameters&) = default;
    TotpParameters& operator=(TotpParameters&&) = default;
    ~TotpParameters();
};

// Why a URI cannot be used: a translation key (its Czech text is the reason in the command line).
// A secret that is too short names its length: `length` base32 characters, `bits` bits decoded.
struct TotpUriError {
    std::string_view key;
    long long length = 0;
    long long bits = 0;
};

// The shortest secret accepted: 80 bits (16 base32 characters), what servers hand out at least.
inline constexpr std::size_t TOTP_MIN_SECRET_BYTES = 10;

// Reads an "otpauth://totp/LABEL?secret=...&issuer=...&algorithm=...&digits=...&period=..." URI.
// The secret is base32 (RFC 4648, either letter case, padding optional), written in groups as sites
// show it or not: spaces, "%20" and "+" inside it are dropped; it must hold at least 80 bits.
// Algorithm SHA1, SHA256 or SHA512 (any letter case; SHA1 when absent); digits 6 or 8 (6 when
// absent); period a positive number of seconds (30 when absent). Unknown parameters are ignored, as
// the apps do. Other one-time code URIs (otpauth://hotp/, steam://) are refused as unsupported.
std::variant<TotpParameters, TotpUriError> parse_otpauth_uri(std::string_view uri);

// The one-time code URI of a record's note: the first otpauth://totp/ URI; when there is none, the
// first URI of a code that cannot be made (another otpauth:// type, otpauth-migration://, steam://),
// so that the reader can say why. A URI ends at white space, except inside its secret, which runs
// to "&" or the end of the line; punctuation right after it (. , ; ) > " ') is not part of it.
std::optional<std::string_view> find_otpauth_uri(std::string_view note);

// The parameters as a URI in its plain form, "otpauth://totp/ISSUER:ACCOUNT?secret=...&issuer=...":
// the secret in upper-case base32 without padding or groups, issuer and account percent-encoded,
// algorithm, digits and period only where they are not the defaults. Other programs read it as this
// one reads the URI it came from.
std::string otpauth_uri(const TotpParameters& parameters);

// RFC 4648 base32; nullopt for a character outside the alphabet or a misplaced "=".
std::optional<std::vector<unsigned char>> decode_base32(std::string_view text);

// The code for the given Unix time, zero-padded to the parameters' digits. Throws
// std::runtime_error when libcrypto's HMAC fails.
std::string totp_code(const TotpParameters& parameters, std::int64_t unix_time);

// Seconds until the code for `unix_time` changes: 1 to period.
std::int64_t totp_seconds_left(const TotpParameters& parameters, std::int64_t unix_time);

}  // namespace kalvor
