// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>

namespace kalvor::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 1;
inline constexpr int EXIT_USAGE = 2;
// `add` saved its record but could not print the id, its result; the id is on stderr.
inline constexpr int EXIT_SAVED_UNPRINTED = 3;

// The whole of kalvor-cli: parses the arguments, reads passwords and answers from `in`, writes
// results to `out` and messages to `err`, and returns the exit status. Passwords are read from the
// terminal with echo off only when `in` is std::cin and standard input is a terminal; otherwise the
// caller must pass --password-stdin.
int run_cli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kalvor::cli
