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

// SHA-256 of the bytes, raw.
std::string sha256(std::string_view bytes);

}  // namespace kalvor
