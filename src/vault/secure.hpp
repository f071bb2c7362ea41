// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace kalvor {

// Overwrites the bytes of a string that held a secret, then empties it.
void secure_wipe(std::string& secret);

// Bytes from the operating system's cryptographically secure source; throws on failure.
std::string random_bytes(std::size_t count);

// Compares two byte strings in time that depends on their length only.
bool constant_time_equal(std::string_view a, std::string_view b);

// Keeps the process's memory, which holds the master key and the records while a vault is open,
// out of core dumps and away from debuggers of the same user: RLIMIT_CORE 0 and PR_SET_DUMPABLE 0.
// Called first thing by both programs. True when both took effect.
bool keep_memory_private();

// SHA-256 of the bytes, raw.
std::string sha256(std::string_view bytes);

}  // namespace kalvor
