// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/vault_folder.hpp"

#include <unistd.h>

#include <optional>
#include <system_error>

#include "core/vault/errors.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/scope_guard.hpp"
#include "core/vault/unique_fd.hpp"
#include "core/vault/vault.hpp"

namespace kalvor {
namespace {

// Switches the vault to another folder. The chosen path is normalised and checked, then a vault
// file already there is adopted as it is, or the current files are copied in. Existence is judged
// without following links, so even a dangling symlink counts as present and is not overwritten.
bool exists_here(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// `bytes` as `path` in `dir`, replacing nothing that is half written.
void write_into(const std::filesystem::path& dir, const std::filesystem::path& name,
                const std::string& bytes) {
    // The temporary file sits beside its target, so the rename stays within one directory.
    const auto temp = dir / TEMP_VAULT_FILE().filename();
    const auto target = dir / name;
    const UniqueFd fd(create_fresh_private_file(temp));
    // If writing or renaming throws, the partial copy is removed; after the rename there is
    // nothing left to remove.
    ScopeGuard remove_temp([&temp] { remove_leftover(temp); });
    write_all_and_sync(fd.get(), bytes, temp);
    rename_into_place(temp, target);
    remove_temp.dismiss();
}

}  // namespace

VaultFolderMove move_vault_to(const std::filesystem::path& chosen) {
    // Folders are compared as text, so "/a/b/../c" must first become "/a/c"; symlinks are not
    // resolved.
    const auto dir = std::filesystem::absolute(chosen).lexically_normal();
    const auto app_dir = APP_DIR().lexically_normal();
    const bool is_app_dir = dir == app_dir;
    if (is_app_dir)
        ensure_app_dir();
    else
        check_vault_dir(dir);
    const auto from = VAULT_DIR().lexically_normal();
    if (dir == from) return VaultFolderMove::Unchanged;
    const std::optional<std::filesystem::path> location = is_app_dir ? std::nullopt : std::optional(dir);

    const auto vault_name = VAULT_FILE().filename();
    if (exists_here(dir / vault_name)) {
        save_vault_location(location);
        return VaultFolderMove::OpenedExisting;
    }
    {
        const DirectoryLock lock(dir / LOCK_FILE().filename(), VAULT_LOCK_WAIT_MS);
        const ReadOptions read{false, MAX_VAULT_FILE_BYTES};
        // The salt file first: a legacy vault file does not open without it.
        if (exists_here(SALT_FILE()) && !exists_here(dir / SALT_FILE().filename()))
            write_into(dir, SALT_FILE().filename(), read_whole_file(SALT_FILE(), read));
        // With no current vault file nothing is copied, yet the result is still CopiedIn.
        if (exists_here(VAULT_FILE())) write_into(dir, vault_name, read_whole_file(VAULT_FILE(), read));
        // Makes the renames durable before the saved location points here.
        sync_directory(dir);
    }
    save_vault_location(location);
    return VaultFolderMove::CopiedIn;
}

}  // namespace kalvor
