// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/vault/fernet.hpp"

namespace kalvor {

// How a token is encrypted and written in parts: the defaults for a vault, small ones for tests.
struct EnvelopeWriting {
    // Bytes of the token (a multiple of 9) whose envelope text is made and written as one part.
    std::size_t part_bytes = 9 << 17;
    // Bytes encrypted between two looks at what is final (a multiple of 16).
    std::size_t encrypt_step = 1 << 20;
    // Threads that make and write the parts while the encryption goes on; 0 picks by size (none for a
    // small token, whose parts are made after the encryption on the calling thread).
    std::size_t writers = 0;
};

// Writes to `fd` (a new, empty file) exactly the bytes of build_envelope(salt, token), where the
// token is what `cipher` makes of `message` (a Fernet::message_buffer with the data appended), and
// forces them to the device. The token is never held as text: while the data is encrypted in
// place, the finished parts of the token are encoded straight into small buffers of their own and
// written at their place in the file, on other threads. `message` is wiped in any case.
void write_envelope_of_message(int fd, const std::filesystem::path& path, std::string_view salt,
                               const Fernet& cipher, std::string& message, const EnvelopeWriting& how = {});
// The same with the token's time and IV given (for tests that compare with a known token).
void write_envelope_of_message_at(int fd, const std::filesystem::path& path, std::string_view salt,
                                  const Fernet& cipher, std::string& message, std::uint64_t time,
                                  const std::array<unsigned char, 16>& iv, const EnvelopeWriting& how = {});

}  // namespace kalvor
