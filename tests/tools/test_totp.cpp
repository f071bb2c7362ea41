// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app/translations.hpp"
#include "tools/totp.hpp"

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
        {"otpauth://totp/x?secret=GEZD%20GNBV", "totp_error_secret_base32"},   // a space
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

TEST(Totp, Base32) {
    EXPECT_EQ(decode_base32(""), std::vector<unsigned char>{});
    EXPECT_EQ(decode_base32("MZXW6YTBOI======"), (std::vector<unsigned char>{'f', 'o', 'o', 'b', 'a', 'r'}));
    EXPECT_EQ(decode_base32("mzxw6ytboi"), (std::vector<unsigned char>{'f', 'o', 'o', 'b', 'a', 'r'}));
    EXPECT_FALSE(decode_base32("MZXW6YTB0I"));  // zero is not in the alphabet
}

}  // namespace
}  // namespace kalvor
