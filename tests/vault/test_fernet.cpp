// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <simdjson.h>

#include <chrono>
#include <iomanip>
#include <sstream>

#include "core/vault/base64.hpp"
#include "core/vault/crypto_check.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/kdf.hpp"

using namespace kalvor;

namespace {

// The returned element points into the parser's own storage, so the parser must outlive it and
// must not load another document while it is in use. A file that fails to load or parse throws on
// the conversion to element.
simdjson::dom::element load_vectors(simdjson::dom::parser& parser, const std::string& name) {
    return parser.load(std::string(KALVOR_TEST_DATA_DIR) + "/fernet/" + name);
}

// The view borrows the parser's string storage; a value that is not a string throws.
std::string_view str(simdjson::dom::element e) { return e.get_string().value(); }

// The fields are read as if they were UTC and the zone offset is then taken away. For the example
// below the offset is -(7 * 3600) = -25200, so 01:20:00 becomes 08:20:00 UTC, or 499162800. The
// text needs a numeric offset, since the sign and digits are picked by position.
std::uint64_t parse_time(std::string_view iso) {
    // "1985-10-26T01:20:00-07:00"
    std::tm tm{};
    std::istringstream in{std::string(iso.substr(0, 19))};
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    const int sign = iso[19] == '-' ? -1 : 1;
    const int offset = sign * (std::stoi(std::string(iso.substr(20, 2))) * 3600 +
                               std::stoi(std::string(iso.substr(23, 2))) * 60);
    return static_cast<std::uint64_t>(timegm(&tm) - offset);
}

}  // namespace

// Fixing both the time and the IV makes encryption repeatable, so the token can be compared as
// exact text.
TEST(Fernet, GenerateVectors) {
    simdjson::dom::parser parser;
    for (auto v : load_vectors(parser, "generate.json").get_array()) {
        std::array<unsigned char, 16> iv{};
        std::size_t i = 0;
        for (auto b : v["iv"].get_array()) iv[i++] = static_cast<unsigned char>(int64_t(b));
        const Fernet f(str(v["secret"]));
        EXPECT_EQ(f.encrypt_at(str(v["src"]), parse_time(str(v["now"])), iv), str(v["token"]));
    }
}

TEST(Fernet, VerifyVectors) {
    simdjson::dom::parser parser;
    for (auto v : load_vectors(parser, "verify.json").get_array()) {
        const Fernet f(str(v["secret"]));
        const auto plain = f.decrypt(str(v["token"]));
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, str(v["src"]));
    }
}

// Without a time-to-live, the clock-related vectors are valid tokens; every other one is refused.
TEST(Fernet, InvalidVectors) {
    simdjson::dom::parser parser;
    int accepted = 0;
    for (auto v : load_vectors(parser, "invalid.json").get_array()) {
        const std::string desc(str(v["desc"]));
        const Fernet f(str(v["secret"]));
        // rfind with position 0 matches only at the start, which makes it a prefix test.
        const bool clock_only = desc == "expired TTL" || desc.rfind("far-future TS", 0) == 0;
        EXPECT_EQ(f.decrypt(str(v["token"])).has_value(), clock_only) << desc;
        accepted += clock_only;
    }
    // An empty list would pass the loop unnoticed; this count shows that both clock vectors were
    // really there.
    EXPECT_EQ(accepted, 2);
}

TEST(Fernet, RoundTripFreshIvAndWrongKey) {
    const Fernet a("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
    const Fernet b("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    const std::string data(1000, 'x');
    const auto t1 = a.encrypt(data), t2 = a.encrypt(data);
    EXPECT_NE(t1, t2);
    EXPECT_EQ(a.decrypt(t1), data);
    EXPECT_EQ(a.decrypt(t1 + "\n"), data);
    EXPECT_FALSE(b.decrypt(t1));
    std::string altered = t1;
    // The replacement always differs from the character it replaces. Character 60 carries bits of
    // byte 45, past the 25 header bytes, so it is ciphertext that changes.
    altered[60] = altered[60] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(a.decrypt(altered));
    EXPECT_FALSE(a.decrypt(""));
    EXPECT_THROW(Fernet("short"), std::invalid_argument);
}

// A large token is decrypted in parts at the same time; only its last block carries the padding,
// and a bad padding there (under a valid MAC) still refuses the token.
TEST(Fernet, LargeTokenDecryptsInParts) {
    const std::string key_text = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
    const Fernet fernet(key_text);
    std::string data(5'000'011, '\0');
    // The pattern repeats every 251 bytes, an odd length, so a neighbouring block put in the wrong
    // place shows up.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 % 251);
    EXPECT_EQ(fernet.decrypt(fernet.encrypt(data)), data);

    const std::string key = *base64url_decode_strict(key_text);
    // Builds a token by hand, because encrypt offers no way to choose the padding bytes.
    const auto token_with_last_block = [&](unsigned char last_byte) {
        // 5,000,000 is a multiple of 16, so a whole block of 16 bytes is added, and only its last
        // byte varies.
        std::string plain = data.substr(0, 5'000'000) + std::string(16 - 5'000'000 % 16, '\x05');
        plain.back() = static_cast<char>(last_byte);
        // Version byte, eight bytes of time, then the IV at offset 9; the ciphertext follows at
        // offset 25.
        std::string message = std::string(1, '\x80') + std::string(8, '\0') + std::string(16, '\x42');
        std::string cipher(plain.size(), '\0');
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data() + 16),
                           reinterpret_cast<const unsigned char*>(message.data() + 9));
        // Without this OpenSSL would add padding of its own. The input is whole blocks, so the
        // single update writes all the ciphertext and no final call is needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        EVP_CIPHER_CTX_free(ctx);
        message += cipher;
        unsigned char mac[32];
        unsigned int mac_len = 0;
        // The first half of the key signs and the second half encrypts. The MAC covers everything
        // before it, so a refusal below can only come from the padding.
        HMAC(EVP_sha256(), key.data(), 16, reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), mac, &mac_len);
        message.append(reinterpret_cast<const char*>(mac), mac_len);
        return base64url_encode(message);
    };
    // Five of the sixteen added bytes are removed as padding and eleven stay as data.
    EXPECT_EQ(fernet.decrypt(token_with_last_block(0x05)),
              data.substr(0, 5'000'000) + std::string(11, '\x05'))
        << "five bytes of padding";
    // Padding lengths run from 1 to 16, so 0 and 17 lie just outside either end.
    EXPECT_FALSE(fernet.decrypt(token_with_last_block(0x00)));
    EXPECT_FALSE(fernet.decrypt(token_with_last_block(0x11)));
}

TEST(CryptoCheck, ProbePassesHere) { EXPECT_TRUE(crypto_primitives_available()); }

// Computed with Debian's argon2 tool:
//   echo -n 'correct horse' | argon2 saltsaltsaltsalt -id -t 3 -m 16 -p 4 -l 32 -r
TEST(Argon2, MatchesReferenceTool) {
    // The tool's -m 16 is a power of two in KiB, hence 65536 here.
    const std::string raw = argon2id_raw("correct horse", "saltsaltsaltsalt", 3, 65536);
    std::ostringstream hex;
    // The unsigned loop variable keeps bytes from 0x80 up from turning negative, and setw is
    // repeated because it lasts for one output only.
    for (unsigned char c : raw) hex << std::hex << std::setw(2) << std::setfill('0') << int(c);
    EXPECT_EQ(hex.str(), "2de65b0f75002af51c002c7d8a5e173ed5ed1620d7dff49c444e1e4233983723");
}
