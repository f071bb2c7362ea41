#pragma once

// Time-based one-time codes (RFC 6238) from the otpauth:// URIs that authenticator apps export and
// QR codes carry.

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
struct TotpUriError {
    std::string_view key;
};

// Reads an "otpauth://totp/LABEL?secret=...&issuer=...&algorithm=...&digits=...&period=..." URI.
// The secret is base32 (RFC 4648, either letter case, padding optional); algorithm SHA1, SHA256
// or SHA512 (any letter case; SHA1 when absent); digits 6 or 8 (6 when absent); period a positive
// number of seconds (30 when absent). Unknown parameters are ignored, as the apps do.
std::variant<TotpParameters, TotpUriError> parse_otpauth_uri(std::string_view uri);

// The first otpauth:// URI in a record's note: from "otpauth://" to the next whitespace.
std::optional<std::string_view> find_otpauth_uri(std::string_view note);

// RFC 4648 base32; nullopt for a character outside the alphabet or a misplaced "=".
std::optional<std::vector<unsigned char>> decode_base32(std::string_view text);

// The code for the given Unix time, zero-padded to the parameters' digits. Throws
// std::runtime_error when libcrypto's HMAC fails.
std::string totp_code(const TotpParameters& parameters, std::int64_t unix_time);

// Seconds until the code for `unix_time` changes: 1 to period.
std::int64_t totp_seconds_left(const TotpParameters& parameters, std::int64_t unix_time);

}  // namespace kalvor
