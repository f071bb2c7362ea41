#include "vault/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kalvor {

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::filesystem::current_path();
}

std::filesystem::path APP_DIR() { return home_dir() / ".zuvozo_dozodiva_rarerud"; }
std::filesystem::path VAULT_FILE() { return APP_DIR() / "vault.dat"; }
std::filesystem::path TEMP_VAULT_FILE() { return APP_DIR() / "vault.dat.tmp"; }
std::filesystem::path SALT_FILE() { return APP_DIR() / "salt.bin"; }
std::filesystem::path SETTINGS_FILE() { return APP_DIR() / "settings.json"; }

void ensure_app_dir() {
    const auto dir = APP_DIR();
    const bool existed = std::filesystem::is_directory(dir);
    std::filesystem::create_directories(dir);  // throws filesystem_error on failure
    if (!existed) ::chmod(dir.c_str(), 0700);
}

}  // namespace kalvor
