#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvor {

// The Fernet token format: 0x80, 64-bit big-endian time, 128-bit IV, AES-128-CBC ciphertext with
// PKCS#7 padding, HMAC-SHA256 over all of it; the whole in URL-safe base64. The key is 32 bytes
// in URL-safe base64: the first half signs, the second half encrypts.
class Fernet {
public:
    // Throws std::invalid_argument when the key is not 32 bytes of URL-safe base64.
    explicit Fernet(std::string_view key);
    ~Fernet();
    Fernet(const Fernet&) = delete;
    Fernet& operator=(const Fernet&) = delete;

    // A token for the data, with the current time and a fresh random IV.
    std::string encrypt(std::string_view data) const;
    // A token with the given time and IV (for known-answer tests).
    std::string encrypt_at(std::string_view data, std::uint64_t time,
                           const std::array<unsigned char, 16>& iv) const;
    // The data, or nullopt for an invalid token (malformed, another key, altered). No time-to-live:
    // a token of any age and with any timestamp is accepted.
    std::optional<std::string> decrypt(std::string_view token) const;

private:
    std::array<unsigned char, 16> signing_key_{};
    std::array<unsigned char, 16> encryption_key_{};
};

}  // namespace kalvor
