// SPDX-License-Identifier: GPL-3.0-or-later
#include "vault/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "vault/parallel.hpp"

namespace kalvor {

void keep_large_buffers_in_heap() {
    // glibc serves every block above its mmap threshold (32 MiB at most) with a fresh mapping and
    // unmaps it when freed, so each unlock and save of a large vault faulted in all its pages
    // anew: at 100,000 records the kernel took 42 % of the time. Served from the heap, and with
    // up to 2 GiB of free space at the heap's top kept (a save of a million records frees about
    // 1.4 GB there), the next unlock or save reuses the same pages.
    // What the buffers held is wiped before they are freed, as before.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

void release_pages(char* begin, char* end) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) / page * page;
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void populate_pages(char* begin, std::size_t size) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + size) / page * page;
    if (first >= last) return;
    const std::size_t pages = (last - first) / page;
    const std::size_t parts = pages >= 4096 ? parallel_parts() : 1;  // from 16 MiB
    run_in_parallel(parts, [&](std::size_t p) {
        const std::uintptr_t from = first + pages * p / parts * page, to = first + pages * (p + 1) / parts * page;
        // An older kernel without this advice maps the pages at first touch instead, as before.
        if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
}

}  // namespace kalvor
