#pragma once

namespace kalvor {

// Keeps the vault's large buffers (the file, the token, the payload: hundreds of megabytes at a
// million records) in the allocator's heap between uses instead of mapping them afresh for every
// unlock and save. Called once at the start of each program, before anything is allocated that
// matters.
void keep_large_buffers_in_heap();

}  // namespace kalvor
