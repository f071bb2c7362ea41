#include "tools/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <stdexcept>

#include "vault/wiping_string.hpp"

namespace kalvor {

namespace {

// Returns -1 for a character that is no hex digit; percent_decode then rejects the whole text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of a query value or the label; "+" stays itself (the URI is not a form). The
// text may be the secret: it wipes itself.
std::optional<WipingString> percent_decode(std::string_view text) {
    WipingString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" passes and becomes 4 * 16 + 1 = 65, "A",
        // while a trailing "%4" fails.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Changes only a to z, whatever the locale, so that names compare without regard to case.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The whole text must be a number that fits 64 bits: "30s", "+30" and "" give nullopt. Zero and
// negative numbers are returned as they are, so callers check the range themselves.
std::optional<std::int64_t> positive_number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

const EVP_MD* digest_of(TotpAlgorithm algorithm) {
    switch (algorithm) {
        case TotpAlgorithm::Sha256:
            return EVP_sha256();
        case TotpAlgorithm::Sha512:
            return EVP_sha512();
        case TotpAlgorithm::Sha1:
            break;
    }
    return EVP_sha1();
}

// Compared byte for byte, so the scheme must be lower case; the type after it may be in either
// case.
constexpr std::string_view PREFIX = "otpauth://";
// One day: a longer step is no one-time code any more, and the bound keeps the arithmetic small.
constexpr std::int64_t MAX_PERIOD = 86400;

}  // namespace

// Moving the parameters empties the source's vector, so the wipe falls to whichever object holds
// the key; a copy wipes its own bytes.
TotpParameters::~TotpParameters() {
    if (!secret.empty()) wipe_bytes(secret.data(), secret.size());
}

std::optional<std::vector<unsigned char>> decode_base32(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // The key's bytes, wiped on the way out unless they are handed over (room for all of them is
    // reserved, so they never move).
    std::vector<unsigned char> out;
    out.reserve(text.size() * 5 / 8 + 1);
    struct Wipe {
        std::vector<unsigned char>& bytes;
        ~Wipe() {
            if (!bytes.empty()) wipe_bytes(bytes.data(), bytes.size());
        }
    } wipe{out};
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a';
        else if (c >= '2' && c <= '7')
            value = c - '2' + 26;
        else
            return std::nullopt;
        // Each character adds 5 bits at the low end, and a byte is taken from the top once 8 are
        // there. For "MY", 12 and 24 make 408 in 10 bits; 408 >> 2 is 102, "f", and 2 bits remain.
        buffer = (buffer << 5) | static_cast<unsigned>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(buffer >> bits));
            // Drops the bits already written; at most 7 stay, so the buffer never needs more than
            // 12.
            buffer &= (1u << bits) - 1;
        }
    }
    // Leftover bits short of a byte are dropped. The return moves the vector into the optional, so
    // wipe finds it empty; after a bad character it still holds the partial key and overwrites it.
    return out;
}

// The result is a view into the note and is valid only as long as the note's text.
std::optional<std::string_view> find_otpauth_uri(std::string_view note) {
    const auto begin = note.find(PREFIX);
    if (begin == std::string_view::npos) return std::nullopt;
    auto end = note.find_first_of(" \t\r\n\v\f", begin);
    if (end == std::string_view::npos) end = note.size();
    return note.substr(begin, end - begin);
}

std::variant<TotpParameters, TotpUriError> parse_otpauth_uri(std::string_view uri) {
    if (!uri.starts_with(PREFIX)) return TotpUriError{"totp_error_scheme"};
    std::string_view rest = uri.substr(PREFIX.size());
    // The type, then the label after a slash; some generators leave the label out altogether.
    const auto type_end = rest.find_first_of("/?");
    if (ascii_upper(rest.substr(0, type_end)) != "TOTP") return TotpUriError{"totp_error_type"};
    if (type_end == std::string_view::npos) return TotpUriError{"totp_error_secret_missing"};
    // A slash is skipped but a "?" is kept, so the search below finds it at position 0 and the
    // label comes out empty.
    rest.remove_prefix(rest[type_end] == '/' ? type_end + 1 : type_end);

    TotpParameters parameters;
    const auto question = rest.find('?');
    // Decoded before the split at the colon, so an escaped colon separates too: "Acme%3A%20joe"
    // gives issuer "Acme" and account "joe".
    const auto label = percent_decode(rest.substr(0, question));
    if (!label) return TotpUriError{"totp_error_encoding"};
    const auto colon = label->find(':');
    parameters.account = colon == std::string::npos ? label->str() : label->substr(colon + 1);
    if (colon != std::string::npos) parameters.issuer = label->substr(0, colon);
    while (!parameters.account.empty() && parameters.account.front() == ' ') parameters.account.erase(0, 1);

    bool have_secret = false;
    std::string_view query =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Moved on before the pair is looked at, so the empty pair in "a=1&&b=2" cannot stall the
        // loop.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        const std::string name = ascii_upper(pair.substr(0, eq));
        const auto value =
            percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!value) return TotpUriError{"totp_error_encoding"};
        if (name == "SECRET") {
            auto secret = decode_base32(*value);
            if (!secret) return TotpUriError{"totp_error_secret_base32"};
            parameters.secret = std::move(*secret);
            have_secret = true;
        } else if (name == "ISSUER") {
            // Read after the label, so this replaces an issuer found there.
            parameters.issuer = *value;
        } else if (name == "ALGORITHM") {
            const std::string algorithm = ascii_upper(*value);
            if (algorithm == "SHA1")
                parameters.algorithm = TotpAlgorithm::Sha1;
            else if (algorithm == "SHA256")
                parameters.algorithm = TotpAlgorithm::Sha256;
            else if (algorithm == "SHA512")
                parameters.algorithm = TotpAlgorithm::Sha512;
            else
                return TotpUriError{"totp_error_algorithm"};
        } else if (name == "DIGITS") {
            const auto digits = positive_number(*value);
            if (!digits || (*digits != 6 && *digits != 8)) return TotpUriError{"totp_error_digits"};
            parameters.digits = static_cast<int>(*digits);
        } else if (name == "PERIOD") {
            const auto period = positive_number(*value);
            if (!period || *period < 1 || *period > MAX_PERIOD) return TotpUriError{"totp_error_period"};
            parameters.period = *period;
        }
    }
    // "secret=" decodes to zero bytes without an error, so the flag alone would let an empty key
    // through.
    if (!have_secret || parameters.secret.empty()) return TotpUriError{"totp_error_secret_missing"};
    return parameters;
}

std::string totp_code(const TotpParameters& parameters, std::int64_t unix_time) {
    // The moving factor: whole periods since the epoch, as an 8-byte big-endian counter.
    std::int64_t counter = unix_time / parameters.period;
    // Division rounds toward zero; this makes it round down, so with period 30 time -1 falls in
    // period -1, not 0.
    if (unix_time < 0 && unix_time % parameters.period != 0) --counter;
    std::array<unsigned char, 8> message{};
    auto value = static_cast<std::uint64_t>(counter);
    // Filled from the last byte backwards: time 59 with period 30 is counter 1, seven zero bytes
    // and then 1.
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_length = 0;
    // The offset below reaches 15 and three more bytes follow it, so index 18 must exist; the
    // shortest digest used here, SHA-1, has 20 bytes.
    if (!HMAC(digest_of(parameters.algorithm), parameters.secret.data(),
              static_cast<int>(parameters.secret.size()), message.data(), message.size(), mac.data(),
              &mac_length) ||
        mac_length < 20)
        throw std::runtime_error("HMAC jednorázového kódu selhalo.");

    // Dynamic truncation (RFC 4226, 5.3).
    const unsigned offset = mac[mac_length - 1] & 0x0F;
    // The mask clears the top bit, leaving a 31-bit number.
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(mac[offset + 3]);
    // Ten to the power of digits; for 8 digits it is 100000000, which fits 32 bits.
    std::uint32_t modulus = 1;
    for (int i = 0; i < parameters.digits; ++i) modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    // The remainder never has more than the wanted digits, so the count cannot go below zero: 5924
    // with 6 digits becomes "005924".
    code.insert(0, static_cast<std::size_t>(parameters.digits) - code.size(), '0');
    return code;
}

std::int64_t totp_seconds_left(const TotpParameters& parameters, std::int64_t unix_time) {
    std::int64_t into = unix_time % parameters.period;
    // A negative time leaves a negative remainder: with period 30, -1 becomes 29, so 1 second is
    // left. Exactly on a boundary, such as 60, the full 30 are left.
    if (into < 0) into += parameters.period;
    return parameters.period - into;
}

}  // namespace kalvor
