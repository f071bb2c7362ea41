// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/parallel.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace kalvor {

// Splits a job into numbered parts, runs them on threads, and holds back errors until all threads
// are joined. The core count is asked once and kept; an unknown count, reported as 0, becomes 1.
std::size_t parallel_parts() {
    static const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return parts;
}

void run_in_parallel(std::size_t parts, const std::function<void(std::size_t)>& work) {
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&](std::size_t part) {
        try {
            work(part);
        } catch (...) {
            // Each part writes only its own slot, so no lock is needed. An exception leaving a
            // thread's function would end the process.
            errors[part] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts > 0 ? parts - 1 : 0);
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(run, part);
        } catch (...) {
            run(part);  // no thread to be had: the part runs here instead
        }
    }
    if (parts > 0) run(0);
    for (auto& thread : threads) thread.join();
    for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace kalvor
