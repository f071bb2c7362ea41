// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <thread>

namespace kalvor {

// Keeps the vault's large buffers (the file, the payload: hundreds of megabytes at a million
// records) in the allocator's heap instead of mapping each afresh, page by page. Called once at the start of
// each program, before anything is allocated that matters.
void keep_large_buffers_in_heap();

// Gives the free pages the heap keeps back to the system (malloc_trim). For the end of a large
// vault's unlock or save, whose buffers of hundreds of megabytes are free again: kept, they would
// stay the program's resident memory while it is open. Their next use maps them anew, in parts at
// the same time as they are filled.
void give_back_free_memory();
// give_back_free_memory when the object ends: declared before a scope's large buffers and the
// locks on their pages (locked pages cannot be given back), it runs after they are gone.
struct FreeMemoryGivenBackAtEnd {
    FreeMemoryGivenBackAtEnd() = default;
    FreeMemoryGivenBackAtEnd(const FreeMemoryGivenBackAtEnd&) = delete;
    FreeMemoryGivenBackAtEnd& operator=(const FreeMemoryGivenBackAtEnd&) = delete;
    ~FreeMemoryGivenBackAtEnd() { give_back_free_memory(); }
};

// Gives the whole pages inside [begin, end) back to the system. The memory stays the caller's;
// it reads as zeros when next touched and costs nothing until then. For the unused end of a large
// buffer that the heap keeps.
void release_pages(char* begin, char* end);

// Maps the whole pages inside [begin, begin + size) now, in parts at the same time: a fresh buffer
// of hundreds of megabytes otherwise takes its page faults one at a time when it is first filled.
// The memory must be the caller's (a string's reserved capacity will do); its content is kept.
void populate_pages(char* begin, std::size_t size);

// Keeps the whole pages under [data, data + size) in RAM (mlock), so that the system never writes
// them to swap, until as many unlock_secret_pages have covered them as lock_secret_pages calls did,
// and out of core dumps (MADV_DONTDUMP) from then on. For key material and decrypted payloads. Where the
// limit on locked memory (ulimit -l) does not allow it, the pages stay out of dumps only, and the
// first refusal says so in one line on stderr (once per process).
void lock_secret_pages(const void* data, std::size_t size) noexcept;
void unlock_secret_pages(const void* data, std::size_t size) noexcept;

// lock_secret_pages for the lifetime of the object. A large range (a payload of tens of megabytes
// costs about 10 ms per 58 MB to lock, one page at a time in the kernel) is locked on a thread of its
// own while the caller goes on decrypting or writing into it; it is kept out of dumps at once.
class SecretPages {
public:
    SecretPages(const void* data, std::size_t size) noexcept;
    ~SecretPages();
    SecretPages(const SecretPages&) = delete;
    SecretPages& operator=(const SecretPages&) = delete;

private:
    const void* data_;
    std::size_t size_;
    std::thread locking_;
};

// How many bytes lock_secret_pages holds locked now (for tests).
std::size_t locked_secret_bytes() noexcept;

}  // namespace kalvor
