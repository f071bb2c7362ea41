// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>

namespace kalvor {

// How many parts a large vault's steps are split into: one per core, at most 8 (beyond that
// the memory bus, not the cores, sets the pace).
std::size_t parallel_parts();

// Runs work(0) .. work(parts - 1) at the same time, part 0 on the calling thread, and returns
// when all have ended. An exception thrown by any part is rethrown here (the first by part
// number) once every part has ended.
void run_in_parallel(std::size_t parts, const std::function<void(std::size_t)>& work);

}  // namespace kalvor
