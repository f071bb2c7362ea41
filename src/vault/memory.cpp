#include "vault/memory.hpp"

#include <malloc.h>

namespace kalvor {

void keep_large_buffers_in_heap() {
    // glibc serves every block above its mmap threshold (32 MiB at most) with a fresh mapping and
    // unmaps it when freed, so each unlock and save of a large vault faulted in all its pages
    // anew: at 100,000 records the kernel took 42 % of the time. Served from the heap, and with
    // the heap's top not given back below 1 GiB, the next unlock or save reuses the same pages.
    // What the buffers held is wiped before they are freed, as before.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace kalvor
