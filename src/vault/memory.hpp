// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace kalvor {

// Keeps the vault's large buffers (the file, the token, the payload: hundreds of megabytes at a
// million records) in the allocator's heap between uses instead of mapping them afresh for every
// unlock and save. Called once at the start of each program, before anything is allocated that
// matters.
void keep_large_buffers_in_heap();

// Gives the whole pages inside [begin, end) back to the system. The memory stays the caller's;
// it reads as zeros when next touched and costs nothing until then. For the unused end of a large
// buffer that the heap keeps.
void release_pages(char* begin, char* end);

// Maps the whole pages inside [begin, begin + size) now, in parts at the same time: a fresh buffer
// of hundreds of megabytes otherwise takes its page faults one at a time when it is first filled.
// The memory must be the caller's (a string's reserved capacity will do); its content is kept.
void populate_pages(char* begin, std::size_t size);

}  // namespace kalvor
