// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kalvor {

// An open file descriptor that is closed exactly once: by its destructor, or by close() where the
// caller needs to know whether the close failed. Move-only; a moved-from one owns nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes what it holds (errors ignored) and takes `fd`.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and returns 0, or the errno of a failed close: for a file just written, whose
    // close may be the first to report a failed write.
    int close() noexcept {
        if (fd_ < 0) return 0;
        const int rc = ::close(release());
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

}  // namespace kalvor
