#pragma once

#include <filesystem>
#include <string>

namespace kalvor {

// The whole content of a file. Throws std::system_error carrying errno when it cannot be opened
// or read (missing, a directory, no permission).
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace kalvor
