// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tools/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <stdexcept>

#include "core/vault/errors.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/wiping_string.hpp"

namespace kalvor {

namespace {

// Finds one-time code URIs in free text, reads them into parameters, writes parameters back as a
// URI, and computes codes with their remaining time. find_otpauth_uri cuts a URI out of a note,
// and parse_otpauth_uri checks it and gives either TotpParameters or a TotpUriError. totp_code and
// totp_seconds_left then work from those parameters and a time passed in by the caller. Both
// divide by the period, so it must not be zero; the parser admits 1 second to one day, and 6 or 8
// digits.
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
    // Decoded text is never longer than its input, so this room is enough for the whole result.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both hex digits must lie inside the text: "%4" at the end fails here, while "%41" passes
        // and gives "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Folds only a to z, independent of the locale; other bytes, UTF-8 included, stay as they are.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The whole text must be one decimal number: "30s", "+30", an empty text and an overflow give
// nullopt. from_chars does accept a minus sign, so "0" and "-5" come through and the callers have
// to check the range.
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

constexpr std::string_view PREFIX = "otpauth://";
// One day: a longer step is no one-time code any more, and the bound keeps the arithmetic small.
constexpr std::int64_t MAX_PERIOD = 86400;

}  // namespace

// The copies of a secret are separate buffers, and each is wiped by its own object. A secret moved
// out by construction leaves an empty vector, for which there is nothing to wipe.
TotpParameters::~TotpParameters() {
    if (!secret.empty()) wipe_bytes(secret.data(), secret.size());
}

std::optional<std::vector<unsigned char>> decode_base32(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // The key's bytes, wiped on the way out unless they are handed over (room for all of them is
    // reserved, so they never move).
    std::vector<unsigned char> out;
    out.reserve(text.size() * 5 / 8 + 1);
    // Declared after out, so it is destroyed first, while the vector still exists. On success the
    // return has by then moved the bytes into the result and out is empty; on a bad character the
    // partly decoded key is wiped.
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
        // "MY" is 12 and 24, together the ten bits 408; the upper eight give the byte 102 and two
        // bits stay behind. At most seven bits wait between characters, so the buffer never holds
        // more than twelve.
        buffer = (buffer << 5) | static_cast<unsigned>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(buffer >> bits));
            buffer &= (1u << bits) - 1;
        }
    }
    // Fewer than eight leftover bits are dropped whatever their value, so "MY" and "MZ" give the
    // same byte, and a single letter gives an empty key instead of nullopt.
    return out;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded, so the prefix must be passed in lower case; an upper-case letter in it
// would never match.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(text[i]) != prefix[i]) return false;
    return true;
}

bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The schemes of one-time code URIs that a note may hold; only otpauth://totp/ gives a code.
constexpr std::string_view CODE_SCHEMES[] = {"otpauth://", "otpauth-migration://", "steam://"};

bool is_trailing_punctuation(char c) {
    return std::string_view(".,;)>\"'").find(c) != std::string_view::npos;
}

// Wider than base32 on purpose of scanning: "%" and "+" keep encoded separators inside the secret,
// and digits such as 0 or 8 are left for decode_base32 to refuse.
bool is_secret_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '=' ||
           c == '%' || c == '+';
}

// Letter case seen in a secret so far: a group in the other case is a word after it, not more of it.
struct SecretCase {
    bool upper = false, lower = false;
    void add(char c) {
        upper = upper || (c >= 'A' && c <= 'Z');
        lower = lower || (c >= 'a' && c <= 'z');
    }
    // Only a secret seen in a single case can refuse a group: after "JBSW Y3DP" the word "please"
    // does not fit, but "2345" does. A secret without letters so far, or with both cases, takes
    // any group.
    bool fits(std::string_view group) const {
        SecretCase g;
        for (const char c : group) g.add(c);
        return !(upper && !lower && g.lower) && !(lower && !upper && g.upper);
    }
};

// The URI that begins at `begin`: up to white space, except that a secret written in groups, as
// sites show it, runs on over the spaces between its groups (a group is base32 in the secret's own
// letter case, up to white space, "&" or the line end). Trailing punctuation, which a sentence or
// markup puts after a URI, is cut off.
std::string_view uri_at(std::string_view note, std::size_t begin) {
    std::size_t end = begin;
    bool in_secret = false;
    SecretCase secret_case;
    while (end < note.size()) {
        const char c = note[end];
        if (is_line_end(c)) break;
        if (is_blank(c)) {
            if (!in_secret) break;
            // Looks ahead without moving end, so that a refused group leaves the URI ending before
            // the blanks.
            std::size_t next = end;
            while (next < note.size() && is_blank(note[next])) ++next;
            std::size_t group_end = next;
            while (group_end < note.size() && is_secret_char(note[group_end])) ++group_end;
            const std::string_view group = note.substr(next, group_end - next);
            std::size_t after = group_end;
            while (after < note.size() && is_trailing_punctuation(note[after])) ++after;
            // The group must be a whole word: "Y3DP." and "Y3DP&issuer=" qualify, while "don't"
            // does not, since a letter follows the quote.
            const bool group_ends =
                (after == note.size() || is_blank(note[after]) || is_line_end(note[after])) ||
                (group_end < note.size() && note[group_end] == '&');
            if (group.empty() || !group_ends || !secret_case.fits(group)) break;
            // Skips only the blanks; the group's characters then pass through the loop as usual
            // and are added to secret_case.
            end = next;
            continue;
        }
        if (c == '?' || c == '&') {
            // Each "?" or "&" starts a new parameter and decides afresh whether blanks may be
            // crossed. The 7 is the length of "secret="; together with the step at the loop's end
            // it lands on the first character of the value.
            in_secret = starts_with_nocase(note.substr(end + 1), "secret=");
            if (in_secret) end += 7;
        } else if (in_secret) {
            if (is_secret_char(c))
                secret_case.add(c);
            else
                in_secret = false;
        }
        ++end;
    }
    std::string_view uri = note.substr(begin, end - begin);
    while (!uri.empty() && is_trailing_punctuation(uri.back())) uri.remove_suffix(1);
    return uri;
}

bool is_totp_uri(std::string_view uri) { return starts_with_nocase(uri, "otpauth://totp"); }

}  // namespace

// The result is a view into the note, so the note's text must outlive it.
std::optional<std::string_view> find_otpauth_uri(std::string_view note) {
    std::optional<std::string_view> unusable;
    for (std::size_t at = 0; at < note.size(); ++at) {
        const char c = ascii_lower(note[at]);
        // A cheap filter before the scheme comparison: it relies on all CODE_SCHEMES starting with
        // "o" or "s", so a scheme with another first letter has to be added here too.
        if (c != 'o' && c != 's') continue;
        const std::string_view rest = note.substr(at);
        bool found = false;
        for (const std::string_view scheme : CODE_SCHEMES) found = found || starts_with_nocase(rest, scheme);
        if (!found) continue;
        const std::string_view uri = uri_at(note, at);
        if (is_totp_uri(uri)) return uri;
        if (!unusable) unusable = uri;
        // Together with the loop's own step this resumes just after the URI, so its inside is not
        // searched for another one. The empty case keeps the subtraction from wrapping.
        at += uri.empty() ? 0 : uri.size() - 1;
    }
    return unusable;
}

std::variant<TotpParameters, TotpUriError> parse_otpauth_uri(std::string_view uri) {
    // These two schemes are tested before the general prefix, which neither of them matches, so
    // that they get a more precise reason than an unknown scheme.
    if (starts_with_nocase(uri, "steam://")) return TotpUriError{"totp_error_steam"};
    if (starts_with_nocase(uri, "otpauth-migration://")) return TotpUriError{"totp_error_type"};
    if (!starts_with_nocase(uri, PREFIX)) return TotpUriError{"totp_error_scheme"};
    std::string_view rest = uri.substr(PREFIX.size());
    // The type, then the label after a slash; some generators leave the label out altogether.
    const auto type_end = rest.find_first_of("/?");
    if (ascii_upper(rest.substr(0, type_end)) != "TOTP") return TotpUriError{"totp_error_type"};
    if (type_end == std::string_view::npos) return TotpUriError{"totp_error_secret_missing"};
    // Drops the slash but keeps a "?", so both forms continue alike: "totp/Site:ann?secret=..."
    // leaves "Site:ann?secret=..." and "totp?secret=..." leaves an empty label before the "?".
    rest.remove_prefix(rest[type_end] == '/' ? type_end + 1 : type_end);

    TotpParameters parameters;
    const auto question = rest.find('?');
    // Decoded before the colon is looked for, so "Site%3Aann" splits into issuer and account just
    // as "Site:ann" does.
    const auto label = percent_decode(rest.substr(0, question));
    if (!label) return TotpUriError{"totp_error_encoding"};
    const auto colon = label->find(':');
    parameters.account = colon == std::string::npos ? label->str() : label->substr(colon + 1);
    if (colon != std::string::npos) parameters.issuer = label->substr(0, colon);
    while (!parameters.account.empty() && parameters.account.front() == ' ') parameters.account.erase(0, 1);

    bool have_secret = false;
    std::string_view query =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    // Parameters may come in any order, and a repeated one overwrites the earlier value. Empty
    // pairs, as in "&&", are skipped.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        const std::string name = ascii_upper(pair.substr(0, eq));
        // A name without "=" has an empty value. Decoding comes before the name is examined, so a
        // broken escape refuses the URI even in a parameter that would be ignored.
        const auto value =
            percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!value) return TotpUriError{"totp_error_encoding"};
        if (name == "SECRET") {
            // Grouped as sites show it: the separators are no part of the key.
            std::string digits;
            for (const char c : *value)
                if (c != ' ' && c != '+' && c != '\t') digits += c;
            auto secret = decode_base32(digits);
            if (!secret) return TotpUriError{"totp_error_secret_base32"};
            // "JBSWY3DP" decodes to 5 bytes and is reported as 8 characters and 40 bits; 16
            // characters give the required 10 bytes. An empty key passes here so that it is
            // reported as missing after the loop.
            if (!secret->empty() && secret->size() < TOTP_MIN_SECRET_BYTES) {
                while (!digits.empty() && digits.back() == '=') digits.pop_back();
                return TotpUriError{"totp_error_secret_short", static_cast<long long>(digits.size()),
                                    static_cast<long long>(secret->size() * 8)};
            }
            parameters.secret = std::move(*secret);
            have_secret = true;
        } else if (name == "ISSUER") {
            // The parameter wins over the issuer taken from the label, even when its value is
            // empty.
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
            // The lower bound refuses the zero and negative numbers that positive_number lets
            // through; zero would make the later divisions undefined.
            if (!period || *period < 1 || *period > MAX_PERIOD) return TotpUriError{"totp_error_period"};
            parameters.period = *period;
        }
    }
    if (!have_secret || parameters.secret.empty()) return TotpUriError{"totp_error_secret_missing"};
    return parameters;
}

namespace {

// Works byte by byte, so each byte of a UTF-8 character gets its own escape. A space becomes
// "%20", not "+", which percent_decode would leave as a plus.
std::string uri_encoded(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and index HEX out of bounds;
        // unsigned it gives "%C3".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += HEX[u >> 4];
            out += HEX[u & 0x0F];
        }
    }
    return out;
}

}  // namespace

// The returned text contains the secret, so the caller has to handle it as one.
std::string otpauth_uri(const TotpParameters& parameters) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string secret;
    unsigned buffer = 0;
    int bits = 0;
    for (const unsigned char byte : parameters.secret) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        // The reverse of decode_base32: the byte 102 gives 12, "M", and leaves three bits. At most
        // four bits remain after this loop.
        while (bits >= 5) {
            bits -= 5;
            secret += ALPHABET[(buffer >> bits) & 0x1F];
        }
        buffer &= (1u << bits) - 1;
    }
    // The last bits are filled with zeros on the right: the three bits 110 become 11000, which is
    // 24, "Y".
    if (bits > 0) secret += ALPHABET[(buffer << (5 - bits)) & 0x1F];
    const char* algorithm = parameters.algorithm == TotpAlgorithm::Sha256   ? "SHA256"
                            : parameters.algorithm == TotpAlgorithm::Sha512 ? "SHA512"
                                                                            : "SHA1";
    std::string uri = "otpauth://totp/";
    if (!parameters.issuer.empty()) uri += uri_encoded(parameters.issuer) + ":";
    uri += uri_encoded(parameters.account) + "?secret=" + secret;
    if (!parameters.issuer.empty()) uri += "&issuer=" + uri_encoded(parameters.issuer);
    // The values left out here and below must match the defaults of TotpParameters, since the
    // parser falls back on those when a parameter is absent.
    if (parameters.algorithm != TotpAlgorithm::Sha1) uri += std::string("&algorithm=") + algorithm;
    if (parameters.digits != 6) uri += "&digits=" + std::to_string(parameters.digits);
    if (parameters.period != 30) uri += "&period=" + std::to_string(parameters.period);
    secure_wipe(secret);
    return uri;
}

std::string totp_code(const TotpParameters& parameters, std::int64_t unix_time) {
    // The moving factor: whole periods since the epoch, as an 8-byte big-endian counter.
    std::int64_t counter = unix_time / parameters.period;
    // Division rounds toward zero, which would put the times just before and after the epoch in
    // one step; with period 30, time -1 belongs to counter -1, while time 59 gives 1.
    if (unix_time < 0 && unix_time % parameters.period != 0) --counter;
    std::array<unsigned char, 8> message{};
    auto value = static_cast<std::uint64_t>(counter);
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_length = 0;
    // The offset below is at most 15 and four bytes are read from there, up to index 18, so a MAC
    // of at least 20 bytes keeps the reads within its result.
    if (!HMAC(digest_of(parameters.algorithm), parameters.secret.data(),
              static_cast<int>(parameters.secret.size()), message.data(), message.size(), mac.data(),
              &mac_length) ||
        mac_length < 20)
        throw LibraryError(ErrorKind::totp_hmac_failed);

    // Dynamic truncation (RFC 4226, 5.3).
    const unsigned offset = mac[mac_length - 1] & 0x0F;
    // The top bit is masked off, so the number is below 2^31.
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(mac[offset + 3]);
    std::uint32_t modulus = 1;
    // 10^6 and 10^8 fit in 32 bits; ten digits would overflow the modulus.
    for (int i = 0; i < parameters.digits; ++i) modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    // The remainder has at most `digits` digits, so the subtraction cannot wrap: for 6 digits,
    // 1234005924 leaves 5924 and becomes "005924".
    code.insert(0, static_cast<std::size_t>(parameters.digits) - code.size(), '0');
    return code;
}

std::int64_t totp_seconds_left(const TotpParameters& parameters, std::int64_t unix_time) {
    std::int64_t into = unix_time % parameters.period;
    // The remainder takes the sign of the time: -1 with period 30 becomes 29, so one second is
    // left, in step with the rounding in totp_code. Exactly on a boundary the whole period is
    // left.
    if (into < 0) into += parameters.period;
    return parameters.period - into;
}

}  // namespace kalvor
