// SPDX-License-Identifier: GPL-3.0-or-later
#include "vault/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vault/errors.hpp"
#include "vault/fs_errors.hpp"

namespace kalvor {

// An empty HOME counts as unset. Then the user database decides, and the current directory is the
// last resort.
std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::filesystem::current_path();
}

std::filesystem::path APP_DIR() { return home_dir() / ".zuvozo_dozodiva_rarerud"; }
std::filesystem::path VAULT_FILE() { return APP_DIR() / "vault.dat"; }
// Lies beside vault.dat so that the rename over it stays within one filesystem.
std::filesystem::path TEMP_VAULT_FILE() { return APP_DIR() / "vault.dat.tmp"; }
std::filesystem::path SALT_FILE() { return APP_DIR() / "salt.bin"; }
std::filesystem::path SETTINGS_FILE() { return APP_DIR() / "settings.json"; }
std::filesystem::path TEMP_SETTINGS_FILE() { return APP_DIR() / "settings.json.tmp"; }
std::filesystem::path LOCK_FILE() { return APP_DIR() / "vault.lock"; }

// Works on the directory as it is now and creates nothing. On return it is either missing or a
// real directory of the effective user with no access for group and others.
void check_app_dir() {
    const auto dir = APP_DIR();
    const auto refuse = [&dir](const char* why) {
        throw VaultStateError("Datovou složku " + dir.string() + " nelze bezpečně použít: " + why +
                              ". Kalvor z ní nic nečte a nic do ní nezapisuje.");
    };
    // Opened without following a link, and checked and tightened through that one descriptor, so
    // that the directory cannot be swapped between the check and the change.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Copied because lstat below may change errno.
        const int error = errno;
        if (error == ENOENT) return;
        struct stat st {};
        // The open has failed already; this lookup only finds the message that explains it best.
        // If none fits, the error of the open itself is reported.
        if (::lstat(dir.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) refuse("je to symbolický odkaz");
            if (!S_ISDIR(st.st_mode)) refuse("na jejím místě je soubor");
            if (st.st_uid != ::geteuid()) refuse("patří jinému uživateli");
        }
        throw_file_error(error, "Nelze otevřít datovou složku", dir);
    }
    struct stat st {};
    const bool stat_ok = ::fstat(fd, &st) == 0;
    if (!stat_ok || st.st_uid != ::geteuid()) {
        ::close(fd);
        if (!stat_ok) throw_file_error(errno, "Nelze otevřít datovou složku", dir);
        refuse("patří jinému uživateli");
    }
    // Only the owner's bits are kept, and none is added: 0755 & 077 is 055, so the mode becomes
    // 0700, while 0500 has nothing to remove and stays.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        const int error = errno;
        ::close(fd);
        throw_file_error(error, "Nelze omezit práva datové složky", dir);
    }
    ::close(fd);
}

void ensure_app_dir() {
    const auto dir = APP_DIR();
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and goes to
    // check_app_dir, which refuses it. If the status cannot be read, mkdir is tried and supplies
    // the errno to report.
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) {
        // Only the data directory itself is created. A home directory that is missing means a
        // wrong HOME; creating it would leave directories of the umask's mode above the vault.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            // EEXIST does not get here: another process may create the directory between the test
            // and mkdir, and the check at the end judges it like any other.
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                throw VaultStateError("Domovská složka " + dir.parent_path().string() +
                                      " neexistuje, datovou složku v ní nelze vytvořit. Nastav proměnnou "
                                      "HOME na svou domovskou složku.");
            throw_file_error(error, "Nelze vytvořit složku", dir);
        }
    }
    // Runs for a directory just made as well as for an old one.
    check_app_dir();
}

}  // namespace kalvor
