// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "core/vault/errors.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/memory.hpp"
#include "core/vault/parallel.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/unique_fd.hpp"

namespace kalvor {
namespace {

constexpr ErrorKind READ_FAILED = ErrorKind::file_read;
constexpr ErrorKind WRITE_FAILED = ErrorKind::file_write;

}  // namespace

int open_regular_file(const std::filesystem::path& path, const ReadOptions& options) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (options.follow_symlinks ? 0 : O_NOFOLLOW);
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) throw_file_error(READ_FAILED, errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw_file_error(READ_FAILED, errno, path);
    if (!S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throw_file_error(READ_FAILED, EISDIR, path);
        throw FileError(ErrorKind::file_read_not_regular, EINVAL, path);
    }
    return fd.release();
}

namespace {

// From this size (a vault of about 100,000 records) a file is read in parts at the same time.
constexpr std::size_t kReadInPartsFrom = 32u << 20;
// Room past a file's end, so that a reader that looks ahead (the JSON parser) can read it where
// it lies instead of in a copy of its size; one byte more shows that the file has ended.
constexpr std::size_t kLookAhead = 64 + 1;

// Reads the first `size` bytes of the file into `out` in parts at the same time. The count read
// from the start: `size`, or 0 when the file turned out shorter (it is then read again in one
// piece).
std::size_t read_in_parts(int fd, char* out, std::size_t size, const std::filesystem::path& path) {
    const std::size_t parts = parallel_parts();
    std::vector<int> errors(parts, 0);
    std::vector<char> whole(parts, 0);
    run_in_parallel(parts, [&](std::size_t p) {
        std::size_t at = size * p / parts;
        const std::size_t end = size * (p + 1) / parts;
        while (at < end) {
            const ssize_t count = ::pread(fd, out + at, end - at, static_cast<off_t>(at));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) errors[p] = errno;
            if (count <= 0) return;
            at += static_cast<std::size_t>(count);
        }
        whole[p] = 1;
    });
    for (int error : errors)
        if (error != 0) throw_file_error(READ_FAILED, error, path);
    for (char part_whole : whole)
        if (!part_whole) return 0;
    return size;
}

}  // namespace

std::string read_whole_fd(int fd, const std::filesystem::path& path, std::size_t max_bytes) {
    // Read straight into a buffer of the file's size; a file that grows meanwhile is read whole,
    // up to the limit. A large file's buffer is mapped, and the file read, in parts at the same
    // time: one thread would take a page fault for every 4 KiB of it.
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && st.st_size > 0;
    const std::size_t expected = sized ? static_cast<std::size_t>(st.st_size) : 0;
    if (expected > max_bytes) throw_file_error(READ_FAILED, EFBIG, path);
    const bool in_parts = expected >= kReadInPartsFrom;
    std::string bytes;
    if (in_parts) {
        bytes.reserve(expected + kLookAhead);
        populate_pages(bytes.data(), bytes.capacity());
    }
    bytes.resize(sized ? expected + kLookAhead : 65536);
    std::size_t used = 0;
    if (in_parts) {
        used = read_in_parts(fd, bytes.data(), expected, path);
        if (::lseek(fd, static_cast<off_t>(used), SEEK_SET) < 0) throw_file_error(READ_FAILED, errno, path);
    }
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t count = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw_file_error(READ_FAILED, errno, path);
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
        if (used > max_bytes) throw_file_error(READ_FAILED, EFBIG, path);
    }
    bytes.resize(used);
    return bytes;
}

void write_secret_file(const std::filesystem::path& path, std::string text) {
    try {
        write_private_file(path, text);
    } catch (...) {
        secure_wipe(text);
        throw;
    }
    secure_wipe(text);
}

void write_private_file(const std::filesystem::path& path, const std::string& bytes) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    // Built step by step: GCC 12 at -O3 warns falsely about one expression of string additions.
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temp = (dir / name).string();
    const auto fail = [&path](int error) { throw_file_error(ErrorKind::file_not_written, error, path); };
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
    if (!fd) fail(errno);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    // Closed by hand, not by the destructor: a close that fails after the fsync means the file
    // may not hold what was written, and it must not replace the old one then.
    if (const int close_error = fd.close(); close_error != 0 && error == 0) error = close_error;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(error);
    }
}

std::string read_whole_file(const std::filesystem::path& path, const ReadOptions& options) {
    const UniqueFd fd(open_regular_file(path, options));
    return read_whole_fd(fd.get(), path, options.max_bytes);
}

int create_fresh_private_file(const std::filesystem::path& path) {
    // Whatever stands under this name (our own leftover, or a link someone planted) is removed,
    // never written through.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_file_error(WRITE_FAILED, errno, path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw_file_error(WRITE_FAILED, errno, path);
    return fd;
}

void write_all_and_sync(int fd, const std::string& bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_file_error(WRITE_FAILED, errno, path);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) throw_file_error(WRITE_FAILED, errno, path);
}

void write_all_at(int fd, std::string_view bytes, std::uint64_t offset, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_file_error(WRITE_FAILED, errno, path);
        done += static_cast<std::size_t>(n);
    }
}

void rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw_file_error(ErrorKind::file_replace, errno, to);
}

bool exchange_files(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) return false;
    throw_file_error(ErrorKind::file_replace, errno, to);
}

NoReplace rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return NoReplace::renamed;
    if (errno == EEXIST) return NoReplace::exists;
    if (errno != EINVAL && errno != ENOSYS) throw_file_error(ErrorKind::file_replace, errno, to);
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return NoReplace::renamed;
    }
    if (errno == EEXIST) return NoReplace::exists;
    return NoReplace::unsupported;
}

void sync_directory(const std::filesystem::path& dir) {
    const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return;
    ::fsync(fd.get());
}

void remove_leftover(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

DirectoryLock::DirectoryLock(const std::filesystem::path& lock_file, int wait_ms, ErrorKind busy) {
    fd_.reset(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd_) throw_file_error(ErrorKind::lock_open, errno, lock_file);
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw FileError(ErrorKind::lock_not_regular, EINVAL, lock_file);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            if (error != EWOULDBLOCK) throw_file_error(ErrorKind::lock_failed, error, lock_file);
            throw VaultValueError(busy);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

DirectoryLock::~DirectoryLock() = default;  // closing the descriptor releases the lock

}  // namespace kalvor
