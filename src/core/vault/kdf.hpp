// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvor {

inline constexpr std::uint32_t ARGON2_ITERATIONS = 3;
inline constexpr std::uint32_t ARGON2_LANES = 4;
inline constexpr std::uint32_t ARGON2_MEMORY_COST = 65536;  // KiB
inline constexpr std::uint32_t ARGON2_KEY_LENGTH = 32;
inline constexpr std::uint32_t LEGACY_ARGON2_ITERATIONS = 5;
inline constexpr std::uint32_t LEGACY_ARGON2_MEMORY_COST = 262144;  // KiB

// Argon2id version 0x13 with ARGON2_LANES lanes and as many threads, no secret, no associated data.
// Returns the raw output; throws std::runtime_error with libargon2's reason on failure
// (for instance a salt shorter than 8 bytes).
std::string argon2id_raw(std::string_view password, std::string_view salt, std::uint32_t iterations,
                         std::uint32_t memory_kib, std::uint32_t length = ARGON2_KEY_LENGTH);

}  // namespace kalvor
