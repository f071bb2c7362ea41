// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

namespace kalvor {

// Runs a clean-up when the scope ends, unless dismiss() said the work it undoes succeeded.
// The clean-up must not throw.
template <typename CleanUp>
class ScopeGuard {
public:
    explicit ScopeGuard(CleanUp clean_up) : clean_up_(std::move(clean_up)) {}
    ~ScopeGuard() {
        if (armed_) clean_up_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    void dismiss() noexcept { armed_ = false; }

private:
    CleanUp clean_up_;
    bool armed_ = true;
};

}  // namespace kalvor
