// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

    // The same without a copy of the data: `message_buffer` gives a buffer with room for the
    // token's header and, reserved, for `data_size` bytes of data and the token's tail; the
    // caller appends the data, and `encrypt_message` encrypts it where it lies and wipes the
    // buffer.
    static std::string message_buffer(std::size_t data_size);
    std::string encrypt_message(std::string& message) const;
    std::string encrypt_message_at(std::string& message, std::uint64_t time,
                                   const std::array<unsigned char, 16>& iv) const;

    // encrypt_message without the token's text: `message` becomes the token's bytes (header,
    // ciphertext, MAC), encrypted in steps of `step` bytes (a multiple of 16). After each step
    // `ready(n)` is told that the first n bytes of `message` are final; the last call gives its
    // whole size. The MAC runs on a thread of its own over the blocks already encrypted while the
    // next ones are. The caller wipes `message`; when `ready` throws, the encryption stops there.
    void encrypt_message_in_steps_at(std::string& message, std::uint64_t time,
                                     const std::array<unsigned char, 16>& iv, std::size_t step,
                                     const std::function<void(std::size_t)>& ready) const;
    // The size of the token's bytes made of a message of `message_size` bytes (its header room
    // included).
    static std::size_t token_size(std::size_t message_size);

    // The two halves of decrypt, for a token too large to copy. First the token's text in `token`
    // is replaced by its bytes (false when it is not the text of a token)...
    static bool decode_token(std::string& token);
    // ...then the data is decrypted where it lies, inside `token`, and the view shows it. nullopt
    // when the bytes are no valid token for this key; they are then left as they were, so that
    // another key can try them.
    std::optional<std::string_view> decrypt_decoded(std::string& token) const;

private:
    std::array<unsigned char, 16> signing_key_{};
    std::array<unsigned char, 16> encryption_key_{};
};

}  // namespace kalvor
