// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "core/vault/errors.hpp"
#include "core/vault/unique_fd.hpp"

namespace kalvor {

struct ReadOptions {
    // Files of our own data directory are never reached through a symbolic link; a file the user
    // picked (an import) may be.
    bool follow_symlinks = false;
    // A larger file is refused (FileError with EFBIG) rather than read into memory.
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
};

// The whole content of a regular file. The file is opened without blocking, so that a FIFO or a
// device in its place is refused instead of hanging the program. Throws FileError (a
// std::system_error carrying errno) when it cannot be opened or read: missing, a directory, not a
// regular file, a symbolic link where none is followed, no permission, too large.
std::string read_whole_file(const std::filesystem::path& path, const ReadOptions& options = {});
// The same from a file already opened (and checked) by the caller; the descriptor stays open.
std::string read_whole_fd(int fd, const std::filesystem::path& path, std::size_t max_bytes);
// Opens a file for reading as read_whole_file does and checks that it is a regular file.
int open_regular_file(const std::filesystem::path& path, const ReadOptions& options = {});

// Steps of an atomic replacement, each throwing FileError:
// a fresh private file (0600), created exclusively and never through a symbolic link, after a
// leftover one of that name was removed; the caller must hold the directory's write lock. Open for
// reading too, so that the file can be read again after it was put in place.
int create_fresh_private_file(const std::filesystem::path& path);
// Writes all bytes and forces them to the device; `fd` stays open either way.
void write_all_and_sync(int fd, const std::string& bytes, const std::filesystem::path& path);
// Writes all of `bytes` at `offset` of the file (pwrite; safe beside other such writes to other ranges).
void write_all_at(int fd, std::string_view bytes, std::uint64_t offset, const std::filesystem::path& path);
void rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps the two names atomically (renameat2 RENAME_EXCHANGE): afterwards `from` names the file that
// was at `to`. False, changing nothing, where the file system cannot (EINVAL, ENOSYS); FileError
// otherwise (ENOENT when either is missing).
bool exchange_files(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames only where nothing has the name `to` (RENAME_NOREPLACE, else a hard link and an unlink).
enum class NoReplace { renamed, exists, unsupported };
NoReplace rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Forces a rename in `dir` to the device, so that a power loss cannot bring the old file back.
void sync_directory(const std::filesystem::path& dir);
// Removes a temporary file left by a failed write; errors are ignored.
void remove_leftover(const std::filesystem::path& path) noexcept;

// An exclusive lock (flock) on a lock file in the data directory, held while the object lives.
// Waits up to `wait_ms` for another holder; then throws VaultValueError of the kind `busy`.
class DirectoryLock {
public:
    DirectoryLock(const std::filesystem::path& lock_file, int wait_ms,
                  ErrorKind busy = ErrorKind::vault_busy);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    UniqueFd fd_;
};

// Writes a file that only the user may read (0600), replacing it whole or not at all: a temporary
// file beside it, fsync, rename. Throws FileError ("Soubor nelze zapsat: PATH: reason.") on failure,
// and then leaves no temporary file behind.
void write_private_file(const std::filesystem::path& path, const std::string& bytes);
// The same for a text that holds secrets (an export): the text is wiped however the write ends.
void write_secret_file(const std::filesystem::path& path, std::string text);

}  // namespace kalvor
