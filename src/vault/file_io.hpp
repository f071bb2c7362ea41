#pragma once

#include <filesystem>
#include <string>

namespace kalvor {

// The whole content of a file. Throws std::system_error carrying errno when it cannot be opened
// or read (missing, a directory, no permission).
std::string read_whole_file(const std::filesystem::path& path);

// Writes a file that only the user may read (0600), replacing it whole or not at all: a temporary
// file beside it, fsync, rename. Throws std::system_error ("Soubor nelze zapsat: PATH") on failure,
// and then leaves no temporary file behind.
void write_private_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kalvor
