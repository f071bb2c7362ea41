// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/settings.hpp"

#include <simdjson.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/app/translations.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/vault.hpp"

namespace kalvor {

std::string load_setting(std::string_view member, std::string_view fallback,
                         const std::vector<std::string>& allowed) {
    const auto path = SETTINGS_FILE();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::string(fallback);
    std::string bytes;
    try {
        // Never through a link, never a FIFO or a device, never more than a settings file holds.
        bytes = read_whole_file(path, ReadOptions{false, MAX_SETTINGS_FILE_BYTES});
    } catch (const std::system_error&) {
        return std::string(fallback);  // a directory, no permission, too large, ...
    }
    return setting_from_text(bytes, member, fallback, allowed);
}

std::string setting_from_text(std::string_view bytes, std::string_view member, std::string_view fallback,
                              const std::vector<std::string>& allowed) {
    // The parser refuses a leading byte-order mark and invalid UTF-8, both of which give the
    // default like any other unreadable file. So does valid JSON that is not an object.
    const simdjson::padded_string json(bytes);
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(json).get_object().get(object)) return std::string(fallback);

    // A repeated member name counts with its last occurrence.
    std::optional<simdjson::dom::element> value;
    for (const auto field : object)
        if (field.key == member) value = field.value;
    if (!value) return std::string(fallback);

    std::string_view text;
    if (value->get_string().get(text)) return std::string(fallback);
    for (const auto& id : allowed)
        if (id == text) return id;
    return std::string(fallback);
}

std::string settings_document(std::string_view color_scheme_id, std::string_view language_id) {
    return "{\n  \"color_scheme\": " + json_quote(color_scheme_id) +
           ",\n  \"language\": " + json_quote(language_id) + "\n}";
}

void save_settings(std::string_view color_scheme_id, std::string_view language_id) {
    ensure_app_dir();
    const auto path = SETTINGS_FILE();
    const auto temp = TEMP_SETTINGS_FILE();
    const std::string document = settings_document(color_scheme_id, language_id);

    // Replaced whole through a fresh private file, as the vault is: a failed write leaves the
    // previous file as it was, and a link planted under either name is replaced, never followed.
    const DirectoryLock lock(APP_LOCK_FILE(), VAULT_LOCK_WAIT_MS);
    const int fd = create_fresh_private_file(temp);
    try {
        write_all_and_sync(fd, document, temp);
        rename_into_place(temp, path);
    } catch (...) {
        ::close(fd);
        remove_leftover(temp);
        throw;
    }
    ::close(fd);
    sync_directory(path.parent_path());
}

std::string system_language_id() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        const std::string_view locale(value);
        const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
        for (const auto& id : language_ids())
            if (id == language) return id;
        return DEFAULT_LANGUAGE;
    }
    return DEFAULT_LANGUAGE;
}

std::string startup_language_id() {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(SETTINGS_FILE(), ec)))
        return system_language_id();
    return load_setting("language", DEFAULT_LANGUAGE, language_ids());
}

}  // namespace kalvor
