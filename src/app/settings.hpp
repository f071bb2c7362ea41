#pragma once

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

// The settings file's text: both members on their own lines, indented by two spaces, LF line
// ends and no line break after the closing brace.
std::string settings_document(std::string_view color_scheme_id, std::string_view language_id);

// Creates APP_DIR if needed and rewrites SETTINGS_FILE in place (a new file gets mode 0600).
// Throws std::filesystem::filesystem_error when the directory or the file cannot be written.
void save_settings(std::string_view color_scheme_id, std::string_view language_id);

}  // namespace kalvor
