// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "core/vault/errors.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/unique_fd.hpp"

namespace kalvor {

// Works out where the program's data and the vault lie, stores the user's choice of vault folder,
// and checks both folders. The home directory gives APP_DIR; the vault folder comes from the
// process-wide override, else from the location file, else it is APP_DIR. Since the location file
// lies in APP_DIR, that folder is created if needed and checked before the file is written or
// removed. The checks return quietly or throw.
std::filesystem::path home_dir() {
    // An empty HOME counts as unset; the user database is asked next, and the current directory is
    // the last resort.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::filesystem::current_path();
}

namespace {

// The folder given to this process on its command line, if any.
std::optional<std::filesystem::path>& vault_dir_override() {
    static std::optional<std::filesystem::path> dir;
    return dir;
}

constexpr std::size_t MAX_LOCATION_FILE_BYTES = 64 * 1024;

}  // namespace

std::filesystem::path APP_DIR() { return home_dir() / ".zuvozo_dozodiva_rarerud"; }
std::filesystem::path VAULT_DIR() {
    if (vault_dir_override()) return *vault_dir_override();
    // Read again at each call without an override, so a newly saved choice takes effect at the
    // next call.
    if (auto chosen = load_vault_location()) return *chosen;
    return APP_DIR();
}
std::filesystem::path VAULT_FILE() { return VAULT_DIR() / "vault.dat"; }
// Named so that the sync engines leave an unfinished write alone: Nextcloud, Dropbox and Seafile
// skip "~*.tmp" by default, and the .stignore Kalvor keeps tells Syncthing (sync_engines.hpp).
std::filesystem::path TEMP_VAULT_FILE() { return VAULT_DIR() / "~vault.dat.tmp"; }
std::filesystem::path SALT_FILE() { return VAULT_DIR() / "salt.bin"; }
std::filesystem::path SETTINGS_FILE() { return APP_DIR() / "settings.json"; }
std::filesystem::path TEMP_SETTINGS_FILE() { return APP_DIR() / "settings.json.tmp"; }
std::filesystem::path LOCK_FILE() { return VAULT_DIR() / "vault.lock"; }
std::filesystem::path APP_LOCK_FILE() { return APP_DIR() / "vault.lock"; }
// Must be built on APP_DIR: VAULT_DIR reads this file through load_vault_location, so building it
// on VAULT_DIR would recurse without end.
std::filesystem::path LOCATION_FILE() { return APP_DIR() / "location.json"; }

std::optional<std::filesystem::path> load_vault_location() {
    const auto path = LOCATION_FILE();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    std::string bytes;
    try {
        bytes = read_whole_file(path, ReadOptions{false, MAX_LOCATION_FILE_BYTES});
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    const simdjson::padded_string json(bytes);
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(json).get_object().get(object)) return std::nullopt;
    std::optional<std::string_view> value;
    // The last text value wins and values of other types are skipped: "/a", then "/b", then 5
    // under the same key gives "/b".
    for (const auto field : object) {
        std::string_view text;
        if (field.key == "vault_dir" && !field.value.get_string().get(text)) value = text;
    }
    // A relative path would depend on the current directory of whoever reads it, so it counts as
    // no choice.
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(std::string(*value)).lexically_normal();
}

void save_vault_location(const std::optional<std::filesystem::path>& dir) {
    ensure_app_dir();
    if (!dir) {
        // A file that is already gone is the wanted result, so ENOENT is no error.
        if (::unlink(LOCATION_FILE().c_str()) != 0 && errno != ENOENT)
            throw_file_error(ErrorKind::file_delete, errno, LOCATION_FILE());
        return;
    }
    // Made absolute before it is stored, because load_vault_location ignores a path that does not
    // begin with "/".
    const std::string text = std::filesystem::absolute(*dir).lexically_normal().string();
    write_private_file(LOCATION_FILE(), "{\n  \"vault_dir\": " + json_quote(text) + "\n}");
    sync_directory(APP_DIR());
}

void set_vault_dir_override(const std::optional<std::filesystem::path>& dir) {
    if (dir)
        vault_dir_override() = std::filesystem::absolute(*dir).lexically_normal();
    else
        vault_dir_override().reset();
}

void check_app_dir() {
    const auto dir = APP_DIR();
    const auto refuse = [&dir](ErrorKind why) {
        throw VaultStateError(ErrorPart(why).with_path(dir.string()));
    };
    // Opened without following a link, and checked and tightened through that one descriptor, so
    // that the directory cannot be swapped between the check and the change.
    const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Saved at once, since the lstat below may overwrite errno.
        const int error = errno;
        if (error == ENOENT) return;
        // This second look only picks a more precise error; when it finds no cause, the error of
        // the open is thrown.
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) refuse(ErrorKind::data_dir_symlink);
            if (!S_ISDIR(st.st_mode)) refuse(ErrorKind::data_dir_not_dir);
            if (st.st_uid != ::geteuid()) refuse(ErrorKind::data_dir_foreign);
        }
        throw_file_error(ErrorKind::data_dir_open, error, dir);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw_file_error(ErrorKind::data_dir_open, errno, dir);
    if (st.st_uid != ::geteuid()) refuse(ErrorKind::data_dir_foreign);
    // Clears group and other bits and never adds owner bits: 0755 & 077 is 055, so the mode
    // becomes 0700, while 0600 is left alone.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), st.st_mode & 0700) != 0)
        throw_file_error(ErrorKind::data_dir_restrict, errno, dir);
}

void check_vault_dir(const std::filesystem::path& dir) {
    const auto refuse = [&dir](ErrorKind why) {
        throw VaultStateError(ErrorPart(why).with_path(dir.string()));
    };
    struct stat st {};
    // lstat does not follow a link in the last component, so a link is seen as one and refused
    // below.
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) refuse(ErrorKind::vault_dir_missing);
        throw_file_error(ErrorKind::vault_dir_open, errno, dir);
    }
    if (S_ISLNK(st.st_mode)) refuse(ErrorKind::vault_dir_symlink);
    if (!S_ISDIR(st.st_mode)) refuse(ErrorKind::vault_dir_not_dir);
    if (st.st_uid != ::geteuid()) refuse(ErrorKind::vault_dir_foreign);
    // Only write bits matter here: 0755 & 022 is 0 and passes, 0775 & 022 is 020 and is refused.
    if ((st.st_mode & 022) != 0) refuse(ErrorKind::vault_dir_shared);
}

void check_vault_location() {
    check_app_dir();
    const auto dir = VAULT_DIR();
    // check_app_dir has already judged this folder, and tightened it where needed.
    if (dir == APP_DIR()) return;
    if (vault_dir_override()) return check_vault_dir(dir);
    try {
        check_vault_dir(dir);
    } catch (const VaultStateError& e) {
        // The folder came from the location file, so the error gains a part naming that file; with
        // an override the error passes unchanged.
        ErrorParts parts = e.parts();
        parts.push_back(ErrorPart(ErrorKind::vault_dir_from_settings).with_path(LOCATION_FILE().string()));
        throw VaultStateError(std::move(parts));
    }
}

void ensure_app_dir() {
    const auto dir = APP_DIR();
    std::error_code ec;
    // The link itself is looked at, so a dangling one counts as present and is left for
    // check_app_dir to refuse.
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) {
        // Only the data directory itself is created. A home directory that is missing means a
        // wrong HOME; creating it would leave directories of the umask's mode above the vault.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                throw VaultStateError(
                    ErrorPart(ErrorKind::home_missing).with_path(dir.parent_path().string()));
            throw_file_error(ErrorKind::dir_create, error, dir);
        }
    }
    // Runs after a fresh mkdir too: EEXIST means something else took the name in between, and it
    // must pass the same check.
    check_app_dir();
}

}  // namespace kalvor
