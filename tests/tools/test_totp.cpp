// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <variant>

#include "core/app/translations.hpp"
#include "core/tools/totp.hpp"

namespace kalvor {
namespace {

constexpr const char* SHA1_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
constexpr const char* SHA256_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
constexpr const char* SHA512_SECRET =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA"
    "=";

TotpParameters parsed(const std::string& uri) {
    auto result = parse_otpauth_uri(uri);
    if (const auto* error = std::get_if<TotpUriError>(&result))
        ADD_FAILURE() << uri << ": " << translate("cs", error->key);
    return std::holds_alternative<TotpParameters>(result) ? std::get<TotpParameters>(result)
                                                          : TotpParameters{};
}

// The test vectors of RFC 6238, Appendix B: the seeds are the ASCII digits repeated to 20, 32 and 64
// bytes, 8 digits, a 30-second step. The secrets go through the URI reader, as a record's would.
TEST(Totp, Rfc6238AppendixBVectors) {
    struct Vector {
        std::int64_t time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    const Vector vectors[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
    };
    const TotpParameters sha1 =
        parsed(std::string("otpauth://totp/ACME:jan?secret=") + SHA1_SECRET + "&digits=8&period=30");
    const TotpParameters sha256 =
        parsed(std::string("otpauth://totp/ACME:jan?secret=") + SHA256_SECRET + "&algorithm=SHA256&digits=8");
    const TotpParameters sha512 =
        parsed(std::string("otpauth://totp/ACME:jan?secret=") + SHA512_SECRET + "&algorithm=sha512&digits=8");
    EXPECT_EQ(sha1.secret, std::vector<unsigned char>(std::begin("12345678901234567890"),
                                                      std::end("12345678901234567890") - 1));
    EXPECT_EQ(sha256.secret.size(), 32u);
    EXPECT_EQ(sha512.secret.size(), 64u);
    for (const Vector& v : vectors) {
        EXPECT_EQ(totp_code(sha1, v.time), v.sha1) << v.time;
        EXPECT_EQ(totp_code(sha256, v.time), v.sha256) << v.time;
        EXPECT_EQ(totp_code(sha512, v.time), v.sha512) << v.time;
    }
}

TEST(Totp, DefaultsLabelAndSecondsLeft) {
    // Lower-case base32 without padding, issuer from the label, then the parameter's own issuer.
    TotpParameters p =
        parsed("otpauth://totp/Example%20Bank:jan%40example.com?secret=gezdgnbvgy3tqojqgezdgnbvgy3tqojq");
    EXPECT_EQ(p.issuer, "Example Bank");
    EXPECT_EQ(p.account, "jan@example.com");
    EXPECT_EQ(p.algorithm, TotpAlgorithm::Sha1);
    EXPECT_EQ(p.digits, 6);
    EXPECT_EQ(p.period, 30);
    // Six digits are the last six of the eight (the same truncation, a smaller modulus).
    EXPECT_EQ(totp_code(p, 59), "287082");
    EXPECT_EQ(totp_code(p, 1111111109), "081804");
    EXPECT_EQ(totp_seconds_left(p, 59), 1);
    EXPECT_EQ(totp_seconds_left(p, 60), 30);
    EXPECT_EQ(totp_seconds_left(p, 61), 29);

    // Without a label at all, as some generators write it.
    p = parsed(std::string("otpauth://totp?secret=") + SHA1_SECRET);
    EXPECT_EQ(p.account, "");
    EXPECT_EQ(totp_code(p, 59), "287082");

    p = parsed(std::string("otpauth://totp/x?issuer=Banka&period=60&secret=") + SHA1_SECRET);
    EXPECT_EQ(p.issuer, "Banka");
    EXPECT_EQ(p.period, 60);
    EXPECT_EQ(totp_seconds_left(p, 59), 1);
    EXPECT_EQ(totp_code(p, 0), totp_code(p, 59));
    EXPECT_NE(totp_code(p, 59), totp_code(p, 60));
}

TEST(Totp, MalformedUrisSayWhy) {
    struct Case {
        std::string uri;
        std::string_view key;
    };
    const std::string s = SHA1_SECRET;
    const Case cases[] = {
        {"otpauth://totp/x?secret=GEZDGNBV1GY3", "totp_error_secret_base32"},  // 1 is not base32
        {"otpauth://totp/x?secret=GEZ=DGNBV", "totp_error_secret_base32"},     // padding inside
        {"otpauth://totp/x?secret=GEZD%20GNBV", "totp_error_secret_short"},    // 40 bits once joined
        {"otpauth://totp/x?secret=" + s + "&algorithm=MD5", "totp_error_algorithm"},
        {"otpauth://totp/x?secret=" + s + "&algorithm=", "totp_error_algorithm"},
        {"otpauth://totp/x?secret=" + s + "&digits=7", "totp_error_digits"},
        {"otpauth://totp/x?secret=" + s + "&digits=six", "totp_error_digits"},
        {"otpauth://totp/x?secret=" + s + "&period=0", "totp_error_period"},
        {"otpauth://totp/x?secret=" + s + "&period=-30", "totp_error_period"},
        {"otpauth://totp/x?secret=" + s + "&period=30s", "totp_error_period"},
        {"otpauth://totp/x?issuer=Banka", "totp_error_secret_missing"},
        {"otpauth://totp/x?secret=", "totp_error_secret_missing"},
        {"otpauth://totp", "totp_error_secret_missing"},
        {"otpauth://hotp/x?secret=" + s + "&counter=1", "totp_error_type"},
        {"otpauth://totp/x%2?secret=" + s, "totp_error_encoding"},
        {"https://example.com/?secret=" + s, "totp_error_scheme"},
    };
    for (const Case& c : cases) {
        const auto result = parse_otpauth_uri(c.uri);
        ASSERT_TRUE(std::holds_alternative<TotpUriError>(result)) << c.uri;
        const std::string_view key = std::get<TotpUriError>(result).key;
        EXPECT_EQ(key, c.key) << c.uri;
        // Every reason is a sentence of the Czech table, not its key.
        EXPECT_NE(translate("cs", key), key) << key;
    }
}

TEST(Totp, FindsTheUriInANote) {
    EXPECT_EQ(find_otpauth_uri("Záloha kódů v trezoru.\n otpauth://totp/a?secret=AB&x=1\tdalší"),
              "otpauth://totp/a?secret=AB&x=1");
    EXPECT_EQ(find_otpauth_uri("otpauth://totp/a?secret=AB"), "otpauth://totp/a?secret=AB");
    EXPECT_FALSE(find_otpauth_uri("Bez kódu; https://example.com"));
}

// RFC 6238 with SHA-1 and six digits, straight from the key bytes: what a server holding the secret
// computes, independent of how a note writes it.
std::string expected_code(std::string_view key, std::int64_t time) {
    unsigned char counter[8];
    auto steps = static_cast<std::uint64_t>(time / 30);
    for (int i = 7; i >= 0; --i, steps >>= 8) counter[i] = static_cast<unsigned char>(steps & 0xFF);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), counter, sizeof counter, mac, &length);
    const int offset = mac[length - 1] & 0x0F;
    const std::uint32_t binary = (std::uint32_t(mac[offset] & 0x7F) << 24) |
                                 (std::uint32_t(mac[offset + 1]) << 16) |
                                 (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    std::string code = std::to_string(binary % 1000000);
    return std::string(6 - code.size(), '0') + code;
}

// The code a note's text gives, or the reason it gives none.
std::string code_of_note(std::string_view note, std::int64_t time) {
    const auto uri = find_otpauth_uri(note);
    if (!uri) return "no uri";
    const auto parsed = parse_otpauth_uri(*uri);
    if (const auto* error = std::get_if<TotpUriError>(&parsed)) return std::string(error->key);
    return totp_code(std::get<TotpParameters>(parsed), time);
}

// Secrets as sites show them and URIs as notes carry them: the whole secret is used, or none.
TEST(Totp, NotesGiveTheServersCodeOrSayWhy) {
    const std::string key = "12345678901234567890";  // base32 GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ
    const std::int64_t time = 1700000000;
    const std::string code = expected_code(key, time);
    struct Case {
        std::string note;
        std::string expected;
    };
    const Case cases[] = {
        {"otpauth://totp/A:j?secret=GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ\nzáloha kódů", code},
        {"otpauth://totp/A:j?secret=gezd gnbv gy3t qojq gezd gnbv gy3t qojq&issuer=A další text", code},
        {"otpauth://totp/A:j?secret=GEZD%20GNBV%20GY3T%20QOJQ%20GEZD%20GNBV%20GY3T%20QOJQ", code},
        {"otpauth://totp/A:j?secret=GEZD+GNBV+GY3T+QOJQ+GEZD+GNBV+GY3T+QOJQ&digits=6", code},
        {"Kód: otpauth://totp/A:j?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ.", code},
        {"<otpauth://totp/A:j?issuer=A&secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ>", code},
        {"\"otpauth://totp/A:j?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\", viz výše", code},
        {"(otpauth://totp/A:j?secret=GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ)", code},
        {"OTPAUTH://TOTP/A:j?SECRET=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", code},
        // Only a time-based URI gives a code, the first one, wherever it stands.
        {"otpauth://hotp/A:j?secret=GEZDGNBVGY3TQOJQ&counter=1\n"
         "otpauth://totp/A:j?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n"
         "otpauth://totp/B:j?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP",
         code},
        {"otpauth://hotp/A:j?secret=GEZDGNBVGY3TQOJQ&counter=1", "totp_error_type"},
        {"steam://GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "totp_error_steam"},
        {"otpauth-migration://offline?data=CjEKCkhlbGxv", "totp_error_type"},
        // Too short for any server, even where a code could be computed.
        {"otpauth://totp/A:j?secret=AA", "totp_error_secret_short"},
        {"otpauth://totp/A:j?secret=GEZDGNBVGY3TQOJ", "totp_error_secret_short"},
        // Words after a grouped secret are not part of it.
        {"otpauth://totp/A:j?secret=GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ – z webu", code},
        {"otpauth://totp/A:j?secret=GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ a záloha", code},
        {"otpauth://totp/A:j?secret=gezd gnbv gy3t qojq gezd gnbv gy3t qojq Banka", code},
        // A grouped secret that is cut short is refused, never read as another key.
        {"otpauth://totp/A:j?secret=GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QO1Q", "totp_error_secret_base32"},
        {"Bez kódu; https://example.com/?secret=GEZDGNBVGY3TQOJQ", "no uri"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of_note(c.note, time), c.expected) << c.note;

    // The refusal names the length, in every language.
    const auto parsed = parse_otpauth_uri("otpauth://totp/A:j?secret=GEZDGNBVGY3TQOJ");
    const auto& error = std::get<TotpUriError>(parsed);
    EXPECT_EQ(error.length, 15);
    EXPECT_EQ(error.bits, 72);
    for (const char* language : {"cs", "sk", "en", "es", "de"}) {
        const std::string text =
            fill_placeholders(translate(language, error.key), {{"length", 15}, {"bits", 72}});
        EXPECT_NE(text.find("15"), std::string::npos) << language << ": " << text;
        EXPECT_NE(text.find("72"), std::string::npos) << language << ": " << text;
    }
}

// The plain form reads back as the same parameters, whatever form they were written in.
TEST(Totp, PlainUriReadsBackTheSame) {
    for (const std::string& uri :
         {std::string(
              "otpauth://totp/Example%20Bank:jan%40x.cz?secret=gezd gnbv gy3t qojq gezd gnbv gy3t qojq"),
          std::string("otpauth://totp/x?secret=") + SHA256_SECRET + "&algorithm=SHA256&digits=8&period=60",
          std::string("otpauth://totp?secret=") + SHA512_SECRET + "&algorithm=sha512&issuer=A%26B"}) {
        const TotpParameters p = parsed(uri);
        const std::string plain = otpauth_uri(p);
        EXPECT_EQ(plain.find(' '), std::string::npos) << plain;
        const TotpParameters back = parsed(plain);
        EXPECT_EQ(back.secret, p.secret) << plain;
        EXPECT_EQ(back.issuer, p.issuer) << plain;
        EXPECT_EQ(back.account, p.account) << plain;
        EXPECT_EQ(back.algorithm, p.algorithm) << plain;
        EXPECT_EQ(back.digits, p.digits) << plain;
        EXPECT_EQ(back.period, p.period) << plain;
    }
}

TEST(Totp, Base32) {
    EXPECT_EQ(decode_base32(""), std::vector<unsigned char>{});
    EXPECT_EQ(decode_base32("MZXW6YTBOI======"), (std::vector<unsigned char>{'f', 'o', 'o', 'b', 'a', 'r'}));
    EXPECT_EQ(decode_base32("mzxw6ytboi"), (std::vector<unsigned char>{'f', 'o', 'o', 'b', 'a', 'r'}));
    EXPECT_FALSE(decode_base32("MZXW6YTB0I"));  // zero is not in the alphabet
}

}  // namespace
}  // namespace kalvor
