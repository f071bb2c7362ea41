// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/crypto_check.hpp"

#include <exception>

#include "core/vault/base64.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/kdf.hpp"

namespace kalvor {
namespace {

// Computed with Debian's argon2 tool:
//   echo -n password | argon2 somesaltvalue16 -id -t 2 -m 10 -p 4 -l 32 -r
constexpr const char* kArgonExpectedHex = "560caf6a91eae381f2e655be46ae7460d55912109366b1f5be74ff094eb6647f";

// The published Fernet generation vector: fixed time and IV 00..0f.
constexpr const char* kFernetSecret = "cw_1w061TsT-eiPC2bQ8o_wHnMSafEefCuKzHvmH0y1=";
constexpr const char* kFernetToken =
    "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==";
constexpr unsigned long long kFernetTime = 499162800;  // 1985-10-26T01:20:00-07:00

bool argon2_works() {
    // 1024 is the tool's "-m 10", two to the tenth KiB. Lanes and output length are not passed, so
    // argon2id_raw itself must use 4 and 32 for the text to match.
    const std::string out = argon2id_raw("password", "somesaltvalue16", 2, 1024);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Unsigned, because a negative char would index outside `hex`.
    for (unsigned char c : out) {
        text.push_back(hex[c >> 4]);
        text.push_back(hex[c & 0x0f]);
    }
    return text == kArgonExpectedHex;
}

bool fernet_works() {
    const Fernet fernet(kFernetSecret);
    std::array<unsigned char, 16> iv{};
    for (unsigned i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(i);
    // A Fernet token depends on time and IV, so only with both fixed can it be compared as text.
    if (fernet.encrypt_at("hello", kFernetTime, iv) != kFernetToken) return false;
    const auto plain = fernet.decrypt(kFernetToken);
    return plain && *plain == "hello";
}

bool probe() {
    try {
        return argon2_works() && fernet_works();
    } catch (const std::exception&) {
        // Turning the exception into false lets the static below finish its initialisation; if
        // probe threw, the next call would run it again.
        return false;
    }
}

}  // namespace

bool crypto_primitives_available() {
    // Initialisation of a local static is thread-safe: callers arriving during the first probe
    // wait for its answer.
    static const bool available = probe();
    return available;
}

}  // namespace kalvor
