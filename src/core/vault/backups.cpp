// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/backups.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/vault/errors.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/scope_guard.hpp"
#include "core/vault/unique_fd.hpp"

namespace kalvor {
namespace {

constexpr std::string_view PREFIX = "vault-";
constexpr std::string_view SUFFIX = ".dat";
// "vault-" + "YYYYMMDD-HHMMSS-NNN" + ".dat"
constexpr std::size_t NAME_LENGTH = 6 + 19 + 4;

[[noreturn]] void throw_errno(ErrorKind kind, const std::filesystem::path& path) {
    throw_file_error(kind, errno, path);
}

std::string backup_name(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];  // room for any int the compiler imagines; the real name has NAME_LENGTH
    std::snprintf(text, sizeof text, "vault-%04d%02d%02d-%02d%02d%02d-%03d.dat", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

// Reads the open descriptor of a backup, checked to be a regular file no larger than any vault.
std::string read_checked(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_errno(ErrorKind::backup_read, path);
    if (!S_ISREG(st.st_mode)) throw FileError(ErrorKind::backup_read_not_regular, EINVAL, path);
    if (static_cast<std::uint64_t>(st.st_size) > MAX_BACKUP_FILE_BYTES)
        throw_file_error(ErrorKind::backup_read, EFBIG, path);
    return read_whole_fd(fd, path, MAX_BACKUP_FILE_BYTES);
}

}  // namespace

std::filesystem::path BACKUP_DIR() { return VAULT_DIR() / "backups"; }

BackupDirectory::BackupDirectory(int fd) : fd_(fd) {}

std::optional<BackupDirectory> BackupDirectory::open(bool create) {
    const auto dir = BACKUP_DIR();
    if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw_errno(ErrorKind::backup_dir_create, dir);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !create) return std::nullopt;
        // O_NOFOLLOW on a link gives ELOOP, O_DIRECTORY on a link or a file ENOTDIR.
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw FileError(ErrorKind::backup_dir_symlink, ELOOP, dir);
        throw_file_error(ErrorKind::backup_dir_open, error, dir);
    }
    BackupDirectory opened(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_errno(ErrorKind::backup_dir_open, dir);
    if (st.st_uid != ::geteuid()) throw FileError(ErrorKind::backup_dir_foreign, EPERM, dir);
    if ((st.st_mode & 07777) != 0700) ::fchmod(fd, 0700);
    return opened;
}

bool is_backup_name(std::string_view name) {
    if (name.size() != NAME_LENGTH || !name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return false;
    const std::string_view stamp = name.substr(PREFIX.size(), 19);  // YYYYMMDD-HHMMSS-NNN
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool dash = i == 8 || i == 15;
        if (dash ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) return false;
    }
    return true;
}

namespace {

void require_backup_name(std::string_view name) {
    if (!is_backup_name(name))
        throw VaultValueError(ErrorPart(ErrorKind::backup_name_invalid).with_name(std::string(name)));
}

[[noreturn]] void throw_missing(std::string_view name) {
    throw VaultValueError(ErrorPart(ErrorKind::backup_missing).with_name(std::string(name)));
}

}  // namespace

std::filesystem::path backup_file(std::string_view name) {
    require_backup_name(name);
    const auto dir = BackupDirectory::open(false);
    struct stat st {};
    if (!dir || ::fstatat(dir->fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        throw_missing(name);
    return BACKUP_DIR() / std::string(name);
}

std::string read_backup(std::string_view name) {
    require_backup_name(name);
    const auto dir = BackupDirectory::open(false);
    if (!dir) throw_missing(name);
    const std::string file(name);
    const auto path = BACKUP_DIR() / file;
    const UniqueFd fd(::openat(dir->fd(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) throw_missing(name);
        throw_errno(ErrorKind::backup_read, path);
    }
    return read_checked(fd.get(), path);
}

void replace_backup(std::string_view name, const std::string& bytes) {
    require_backup_name(name);
    const auto dir = BackupDirectory::open(false);
    if (!dir) throw_missing(name);
    const std::string file(name);
    const std::string temp = "." + file + ".tmp";
    const auto path = BACKUP_DIR() / file;
    // Our own leftover, or whatever else stands there, is removed, never written through.
    ::unlinkat(dir->fd(), temp.c_str(), 0);
    UniqueFd fd(
        ::openat(dir->fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throw_errno(ErrorKind::backup_write, path);
    ScopeGuard remove_temp([&dir, &temp] { ::unlinkat(dir->fd(), temp.c_str(), 0); });
    write_all_and_sync(fd.get(), bytes, path);
    if (::renameat(dir->fd(), temp.c_str(), dir->fd(), file.c_str()) != 0)
        throw_errno(ErrorKind::backup_replace, path);
    remove_temp.dismiss();
    fd.reset();  // synced above: a failed close cannot lose what was written
    ::fsync(dir->fd());
}

void remove_backup(std::string_view name) noexcept {
    if (!is_backup_name(name)) return;
    try {
        if (const auto dir = BackupDirectory::open(false))
            ::unlinkat(dir->fd(), std::string(name).c_str(), 0);
    } catch (...) {
        // A directory that is no longer ours holds nothing of ours to remove.
    }
}

std::vector<BackupInfo> list_backups() {
    std::vector<BackupInfo> found;
    const auto dir = BackupDirectory::open(false);
    if (!dir) return found;
    // The listing reads its own descriptor of the same directory; names are then looked at through
    // the one we opened, never through a path.
    UniqueFd list_fd(::dup(dir->fd()));
    if (!list_fd) throw_errno(ErrorKind::dir_read, BACKUP_DIR());
    DIR* stream = ::fdopendir(list_fd.get());
    if (!stream) throw_errno(ErrorKind::dir_read, BACKUP_DIR());
    list_fd.release();  // the stream owns it now
    ::rewinddir(stream);
    try {
        while (const dirent* item = ::readdir(stream)) {
            const std::string name = item->d_name;
            struct stat st {};
            if (!is_backup_name(name) || ::fstatat(dir->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            BackupInfo info;
            info.name = name;
            // vault-YYYYMMDD-HHMMSS-NNN.dat
            info.time_text = name.substr(6, 4) + "-" + name.substr(10, 2) + "-" + name.substr(12, 2) + " " +
                             name.substr(15, 2) + ":" + name.substr(17, 2) + ":" + name.substr(19, 2);
            info.size = static_cast<std::uintmax_t>(st.st_size);
            found.push_back(std::move(info));
        }
    } catch (...) {
        ::closedir(stream);
        throw;
    }
    ::closedir(stream);
    std::sort(found.begin(), found.end(),
              [](const BackupInfo& a, const BackupInfo& b) { return a.name > b.name; });
    return found;
}

std::optional<std::filesystem::path> keep_backup_of_vault_file() {
    const auto vault_file = VAULT_FILE();
    struct stat st {};
    if (::lstat(vault_file.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;  // the first write of a new vault
        throw_errno(ErrorKind::file_read, vault_file);
    }
    const auto dir = BackupDirectory::open(true);
    auto when = std::chrono::system_clock::now();
    int replaced_meanwhile = 0;
    for (;;) {
        std::string name = backup_name(when);
        auto backup = BACKUP_DIR() / name;
        if (::linkat(AT_FDCWD, vault_file.c_str(), dir->fd(), name.c_str(), 0) == 0) {
            // A file written by this program is 0600 already; one that came from elsewhere is
            // made so (the link shares the mode, and the vault file is about to be replaced).
            if ((st.st_mode & 07777) != 0600 && ::fchmodat(dir->fd(), name.c_str(), 0600, 0) != 0) {
                const int error = errno;
                ::unlinkat(dir->fd(), name.c_str(), 0);  // a backup wider than 0600 is not kept
                throw_file_error(ErrorKind::backup_restrict, error, backup);
            }
            return backup;
        }
        if (errno == EEXIST) {
            when += std::chrono::milliseconds(1);
            continue;
        }
        // Another program (a sync engine) renamed a new file over the vault file just now: the
        // link found the old one already gone. The file to keep is the one there now.
        if (errno == ENOENT && replaced_meanwhile++ < 100) {
            if (::lstat(vault_file.c_str(), &st) != 0) {
                if (errno == ENOENT) return std::nullopt;
                throw_errno(ErrorKind::file_read, vault_file);
            }
            continue;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV)
            throw_errno(ErrorKind::backup_create, backup);
        // A file system without hard links (FAT, some network shares) gets a copy, written whole
        // or not at all, under a name that is still free.
        const std::string bytes = read_whole_file(vault_file, ReadOptions{false, MAX_BACKUP_FILE_BYTES});
        struct stat taken {};
        while (::fstatat(dir->fd(), name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            name = backup_name(when += std::chrono::milliseconds(1));
            backup = BACKUP_DIR() / name;
        }
        replace_backup(name, bytes);
        return backup;
    }
}

std::filesystem::path move_into_backups(const std::filesystem::path& file) {
    const auto dir = BackupDirectory::open(true);
    auto when = std::chrono::system_clock::now();
    for (;;) {
        const std::string name = backup_name(when);
        // Through the backups directory's descriptor, so that the file lands in that directory
        // and nowhere a link would lead.
        if (::renameat2(AT_FDCWD, file.c_str(), dir->fd(), name.c_str(), RENAME_NOREPLACE) == 0 ||
            // Without RENAME_NOREPLACE: a second name, then the first one goes.
            ((errno == EINVAL || errno == ENOSYS) &&
             ::linkat(AT_FDCWD, file.c_str(), dir->fd(), name.c_str(), 0) == 0 &&
             ::unlink(file.c_str()) == 0)) {
            // The engine's copy may have any mode; a backup is the user's alone. A mode that
            // cannot be narrowed leaves the copy a backup all the same: it is the user's data.
            [[maybe_unused]] const int narrowed = ::fchmodat(dir->fd(), name.c_str(), 0600, 0);
            prune_backups();
            return BACKUP_DIR() / name;
        }
        if (errno != EEXIST) throw_errno(ErrorKind::file_move_to_backups, file);
        when += std::chrono::milliseconds(1);
    }
}

void discard_backup(const std::filesystem::path& backup) noexcept {
    remove_backup(backup.filename().string());
}

void prune_backups() noexcept {
    try {
        const auto backups = list_backups();  // newest first
        if (backups.size() <= MAX_BACKUPS) return;
        const auto dir = BackupDirectory::open(false);
        if (!dir) return;
        for (std::size_t i = MAX_BACKUPS; i < backups.size(); ++i)
            ::unlinkat(dir->fd(), backups[i].name.c_str(), 0);
    } catch (...) {
        // Out of memory while listing, or a directory that is no longer ours: nothing is removed,
        // and the backups stay until the next save.
    }
}

std::optional<std::string> read_salt_file() {
    const auto path = SALT_FILE();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    return read_whole_file(path, ReadOptions{false, MAX_SALT_FILE_BYTES});
}

}  // namespace kalvor
