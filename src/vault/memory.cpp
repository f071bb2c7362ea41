#include "vault/memory.hpp"

#include <malloc.h>

#include <limits>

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

}  // namespace kalvor
