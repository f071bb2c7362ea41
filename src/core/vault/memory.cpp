// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "core/vault/parallel.hpp"

namespace kalvor {

void keep_large_buffers_in_heap() {
    // glibc serves every block above its mmap threshold (32 MiB at most) with a fresh mapping and
    // unmaps it when freed, so every large buffer of an unlock or save faulted in all its pages
    // anew, one at a time: at 100,000 records the kernel took 42 % of the time. Served from the
    // heap, and with free space at the heap's top kept, the buffers of one unlock or save reuse
    // the pages of those before them; at its end the vault gives the free pages back
    // (give_back_free_memory), and the next one maps them in parts at the same time.
    // What the buffers held is wiped before they are freed, as before.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

void give_back_free_memory() { ::malloc_trim(0); }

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
        const std::uintptr_t from = first + pages * p / parts * page,
                             to = first + pages * (p + 1) / parts * page;
        // An older kernel without this advice maps the pages at first touch instead, as before.
        if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
}

namespace {

// The page ranges locked now, one per lock: a page may hold a key and a part of a payload at once,
// and stays locked until the last range that covers it lets go. There are only ever a few.
struct LockedRanges {
    std::mutex mutex;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;  // [first, end) in bytes
    bool refusal_reported = false;
};

LockedRanges& locked_ranges() {
    static auto* ranges = new LockedRanges;  // never destroyed: in use until the very end
    return *ranges;
}

std::pair<std::uintptr_t, std::uintptr_t> pages_under(const void* data, std::size_t size) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    return {at / page * page, (at + size + page - 1) / page * page};
}

void report_refusal(int error) {
    rlimit limit{};
    ::getrlimit(RLIMIT_MEMLOCK, &limit);
    if (limit.rlim_cur == RLIM_INFINITY)
        std::fprintf(stderr,
                     "kalvor: klíče a dešifrovaná data nelze zamknout v paměti (%s); systém je může odložit "
                     "na disk.\n",
                     std::strerror(error));
    else
        std::fprintf(
            stderr,
            "kalvor: klíče a dešifrovaná data se nevejdou do limitu zamčené paměti (ulimit -l: %llu kB); "
            "systém je může odložit na disk. Limit zvýší položka memlock v /etc/security/limits.conf.\n",
            static_cast<unsigned long long>(limit.rlim_cur / 1024));
}

}  // namespace

void lock_secret_pages(const void* data, std::size_t size) noexcept {
    if (!data || size == 0) return;
    const auto [first, end] = pages_under(data, size);
    LockedRanges& locked = locked_ranges();
    const std::lock_guard guard(locked.mutex);
    try {
        locked.ranges.emplace_back(first, end);
    } catch (...) {
        return;  // no memory for the bookkeeping: the pages stay as they are
    }
    void* at = reinterpret_cast<void*>(first);
    ::madvise(at, end - first, MADV_DONTDUMP);
    // Locking pages that are locked already costs little and changes nothing.
    if (::mlock(at, end - first) != 0 && !locked.refusal_reported) {
        locked.refusal_reported = true;
        report_refusal(errno);
    }
}

void unlock_secret_pages(const void* data, std::size_t size) noexcept {
    if (!data || size == 0) return;
    const std::pair<std::uintptr_t, std::uintptr_t> range = pages_under(data, size);
    LockedRanges& locked = locked_ranges();
    const std::lock_guard guard(locked.mutex);
    auto& ranges = locked.ranges;
    const auto it = std::find(ranges.begin(), ranges.end(), range);
    if (it == ranges.end()) return;  // never locked
    ranges.erase(it);
    // Unlocked are the parts of the range that no other range covers.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> left{range};
    for (const auto& [other_first, other_end] : ranges) {
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> next;
        for (const auto& [first, end] : left) {
            if (other_end <= first || end <= other_first) {
                next.emplace_back(first, end);
                continue;
            }
            if (first < other_first) next.emplace_back(first, other_first);
            if (other_end < end) next.emplace_back(other_end, end);
        }
        left.swap(next);
    }
    // The pages stay out of core dumps: flipping the flag back on every lock splits and merges the
    // heap's mappings once more each time, for nothing (the program never dumps core anyway).
    for (const auto& [first, end] : left) ::munlock(reinterpret_cast<void*>(first), end - first);
}

SecretPages::SecretPages(const void* data, std::size_t size) noexcept : data_(data), size_(size) {
    if (!data || size == 0) return;
    const auto [first, end] = pages_under(data, size);
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTDUMP);
    if (size >= (4u << 20)) {
        try {
            locking_ = std::thread([data, size] { lock_secret_pages(data, size); });
            return;
        } catch (...) {
            // no thread to be had: locked here instead
        }
    }
    lock_secret_pages(data, size);
}

SecretPages::~SecretPages() {
    if (locking_.joinable()) locking_.join();
    unlock_secret_pages(data_, size_);
}

std::size_t locked_secret_bytes() noexcept {
    LockedRanges& locked = locked_ranges();
    const std::lock_guard guard(locked.mutex);
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges = locked.ranges;
    std::sort(ranges.begin(), ranges.end());
    std::size_t bytes = 0;
    std::uintptr_t covered_to = 0;
    for (const auto& [first, end] : ranges) {
        const std::uintptr_t from = std::max(first, covered_to);
        if (end > from) bytes += end - from;
        covered_to = std::max(covered_to, end);
    }
    return bytes;
}

}  // namespace kalvor
