// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor {

// The colour scheme used when none is stored or the stored one is unknown.
inline constexpr const char* DEFAULT_COLOR_SCHEME = "petroleum";

// Reads one member of SETTINGS_FILE. Returns its value when it is a string equal to one of
// `allowed` (case-sensitive), else `fallback`: for a missing or unreadable file, text that is not
// a JSON object, a missing member, or any other value. Never throws, never touches the file.
std::string load_setting(std::string_view member, std::string_view fallback,
                         const std::vector<std::string>& allowed);

// The same for the settings file's bytes, as load_setting reads them.
std::string setting_from_text(std::string_view bytes, std::string_view member, std::string_view fallback,
                              const std::vector<std::string>& allowed);

// The settings file's text: both members on their own lines, indented by two spaces, LF line
// ends and no line break after the closing brace.
std::string settings_document(std::string_view color_scheme_id, std::string_view language_id);

// A larger settings file is not read; the defaults apply, as for an invalid one.
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 64 * 1024;

// Creates APP_DIR if needed and replaces SETTINGS_FILE atomically with a fresh file of mode 0600.
// Throws FileError (a std::system_error) when the file cannot be written, and VaultStateError when
// the data directory is not safe to use; a failed write leaves the previous file as it was.
void save_settings(std::string_view color_scheme_id, std::string_view language_id);

// The system's language when it is one of ours: the first of LC_ALL, LC_MESSAGES and LANG that is
// set decides ("de_DE.UTF-8" is German); otherwise, or for any other language, DEFAULT_LANGUAGE.
std::string system_language_id();
// The language to start in: the stored one, or the system's while no settings file exists.
std::string startup_language_id();

}  // namespace kalvor
