// SPDX-License-Identifier: GPL-3.0-or-later
// The owning descriptor closes exactly once, whoever ends up holding it; a dismissed clean-up
// does not run.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "core/vault/scope_guard.hpp"
#include "core/vault/unique_fd.hpp"

namespace kalvor {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, AMovedDescriptorIsClosedOnceByItsLastOwner) {
    int raw = -1;
    {
        UniqueFd outer;
        {
            UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            raw = first.get();
            ASSERT_TRUE(is_open(raw));
            outer = std::move(first);
            // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from owner is what this looks at
            EXPECT_FALSE(first);
        }
        // The moved-from owner is gone and has closed nothing: a descriptor the system hands
        // out again must not be closed under another owner's hands.
        EXPECT_TRUE(is_open(raw));
        EXPECT_EQ(outer.get(), raw);
        // Taking another descriptor closes the one it held.
        UniqueFd second(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int second_raw = second.get();
        outer = std::move(second);
        EXPECT_FALSE(is_open(raw));
        EXPECT_EQ(outer.close(), 0);
        EXPECT_FALSE(is_open(second_raw));
        EXPECT_EQ(outer.close(), 0) << "closing twice is a no-op";
    }
    UniqueFd released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int kept = released.release();
    released.reset();
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

TEST(ScopeGuard, RunsAtAFailureAndNotOnceDismissed) {
    int runs = 0;
    try {
        const ScopeGuard guard([&runs] { ++runs; });
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, 1);
    {
        ScopeGuard guard([&runs] { ++runs; });
        guard.dismiss();
    }
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace kalvor
