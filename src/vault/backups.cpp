#include "vault/backups.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "vault/errors.hpp"
#include "vault/file_io.hpp"
#include "vault/fs_errors.hpp"
#include "vault/paths.hpp"

namespace kalvor {
namespace {

constexpr std::string_view PREFIX = "vault-";
constexpr std::string_view SUFFIX = ".dat";
// "vault-" + "YYYYMMDD-HHMMSS-NNN" + ".dat"
constexpr std::size_t NAME_LENGTH = 6 + 19 + 4;

[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
    throw_file_error(errno, what, path);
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

// The directory of the backups, made private to the user; a symbolic link or a file in its place
// is refused rather than followed.
void ensure_backup_dir() {
    const auto dir = BACKUP_DIR();
    if (::mkdir(dir.c_str(), 0700) == 0) return;
    if (errno != EEXIST) throw_errno("Nelze vytvořit adresář", dir);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) throw_errno("Nelze přečíst adresář", dir);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        throw_errno("Nelze použít adresář", dir);
    }
}

}  // namespace

std::filesystem::path BACKUP_DIR() { return VAULT_DIR() / "backups"; }

bool is_backup_name(std::string_view name) {
    if (name.size() != NAME_LENGTH || !name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return false;
    const std::string_view stamp = name.substr(PREFIX.size(), 19);  // YYYYMMDD-HHMMSS-NNN
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool dash = i == 8 || i == 15;
        if (dash ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) return false;
    }
    return true;
}

std::filesystem::path backup_file(std::string_view name) {
    if (!is_backup_name(name))
        throw VaultValueError("Neplatný název zálohy: " + std::string(name) +
                              ". Název má tvar vault-RRRRMMDD-HHMMSS-NNN.dat.");
    auto path = BACKUP_DIR() / std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw VaultValueError("Záloha " + std::string(name) + " neexistuje.");
    return path;
}

std::vector<BackupInfo> list_backups() {
    std::vector<BackupInfo> found;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(BACKUP_DIR(), ec)) {
        const std::string name = item.path().filename().string();
        if (!is_backup_name(name) || !std::filesystem::is_regular_file(item.symlink_status(ec))) continue;
        BackupInfo info;
        info.name = name;
        // vault-YYYYMMDD-HHMMSS-NNN.dat
        info.time_text = name.substr(6, 4) + "-" + name.substr(10, 2) + "-" + name.substr(12, 2) + " " +
                         name.substr(15, 2) + ":" + name.substr(17, 2) + ":" + name.substr(19, 2);
        info.size = item.file_size(ec);
        found.push_back(std::move(info));
    }
    std::sort(found.begin(), found.end(),
              [](const BackupInfo& a, const BackupInfo& b) { return a.name > b.name; });
    return found;
}

std::optional<std::filesystem::path> keep_backup_of_vault_file() {
    const auto vault_file = VAULT_FILE();
    struct stat st {};
    if (::lstat(vault_file.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;  // the first write of a new vault
        throw_errno("Nelze přečíst soubor", vault_file);
    }
    ensure_backup_dir();
    auto when = std::chrono::system_clock::now();
    for (;;) {
        auto backup = BACKUP_DIR() / backup_name(when);
        if (::link(vault_file.c_str(), backup.c_str()) == 0) {
            // A file written by this program is 0600 already; one that came from elsewhere is
            // made so (the link shares the mode, and the vault file is about to be replaced).
            if ((st.st_mode & 07777) != 0600) ::chmod(backup.c_str(), 0600);
            return backup;
        }
        if (errno == EEXIST) {
            when += std::chrono::milliseconds(1);
            continue;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV)
            throw_errno("Nelze vytvořit zálohu", backup);
        // A file system without hard links (FAT, some network shares) gets a copy, written whole
        // or not at all.
        while (std::filesystem::exists(backup))
            backup = BACKUP_DIR() / backup_name(when += std::chrono::milliseconds(1));
        write_private_file(backup, read_whole_file(vault_file));
        return backup;
    }
}

std::filesystem::path move_into_backups(const std::filesystem::path& file) {
    ensure_backup_dir();
    auto when = std::chrono::system_clock::now();
    for (;;) {
        const auto backup = BACKUP_DIR() / backup_name(when);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0 ||
            // Without RENAME_NOREPLACE: a second name, then the first one goes.
            ((errno == EINVAL || errno == ENOSYS) && ::link(file.c_str(), backup.c_str()) == 0 &&
             ::unlink(file.c_str()) == 0)) {
            ::chmod(backup.c_str(), 0600);
            prune_backups();
            return backup;
        }
        if (errno != EEXIST) throw_errno("Soubor nelze přesunout mezi zálohy", file);
        when += std::chrono::milliseconds(1);
    }
}

void discard_backup(const std::filesystem::path& backup) noexcept { ::unlink(backup.c_str()); }

void prune_backups() noexcept {
    try {
        const auto backups = list_backups();  // newest first
        for (std::size_t i = MAX_BACKUPS; i < backups.size(); ++i)
            ::unlink((BACKUP_DIR() / backups[i].name).c_str());
    } catch (...) {
        // Out of memory while listing: the backups stay until the next save.
    }
}

}  // namespace kalvor
