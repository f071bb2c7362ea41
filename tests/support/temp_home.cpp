// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kalvor::testing {

TempHome::TempHome() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string; afterwards
    // it holds the real directory name.
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvor-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Copied before setenv, which may invalidate the pointer; the flag keeps an unset HOME
    // distinct from an empty one.
    if (const char* old = std::getenv("HOME")) {
        had_home_ = true;
        old_home_ = old;
    }
    setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (had_home_)
        setenv("HOME", old_home_.c_str(), 1);
    else
        unsetenv("HOME");
    std::error_code ec;
    // Removal needs owner access to the directory, which a test may have taken away. The error
    // code keeps the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file throws, so an empty result means an empty file.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Replaces existing content; the parent directory must exist.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << bytes;
}

}  // namespace kalvor::testing
