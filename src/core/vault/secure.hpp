// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace kalvor {

// Overwrites the bytes of a string that held a secret, then empties it.
void secure_wipe(std::string& secret);

// Overwrites `bytes` of the calling thread's stack below the caller's frame: what the functions
// it called left there (a JSON reader copies the last bytes of its input into a block on its stack)
// is gone before the caller returns. Call it right after such a call, in the same thread.
void wipe_stack_below(std::size_t bytes = 64 * 1024) noexcept;

// Zeroes the processor's vector registers. The C library copies texts through them and leaves the
// last bytes there; whatever saves the registers to memory afterwards (the dynamic linker's lazy
// binding stores all of them on the stack) would write those bytes out again. For the end of a
// program, after its last secret was wiped.
void wipe_vector_registers() noexcept;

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
