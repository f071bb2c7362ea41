// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace kalvor::testing {

// What one run of the real kalvor-cli binary produced.
struct CliResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Where the child's standard output goes: a pipe the runner reads, /dev/full (every write fails
// with ENOSPC), or a pipe whose reading end is closed before the child writes (EPIPE, and SIGPIPE
// at its default action unless the program ignores it).
enum class CliStdout { Pipe, DevFull, ClosedPipe };

struct CliOptions {
    CliStdout out = CliStdout::Pipe;
    // A command that runs kalvor-cli, such as setpriv as another user; empty runs it directly.
    std::vector<std::string> prefix;
    // Another copy of kalvor-cli to run; empty runs the one that was built.
    std::string program;
};

inline CliOptions stdout_to(CliStdout out) {
    CliOptions options;
    options.out = out;
    return options;
}

// Runs kalvor-cli with `args` in the current environment (HOME included), feeding `input` to its
// standard input and closing it afterwards.
CliResult run_cli(const std::vector<std::string>& args, const std::string& input = {},
                  const CliOptions& options = {});

// The same with "--password-stdin" after the command and the given lines, each ended by "\n".
CliResult run_cli_lines(std::vector<std::string> args, const std::vector<std::string>& lines,
                        const CliOptions& options = {});

// A step of a session on a pseudo-terminal: once stderr shows `prompt` (and, for a secret, the
// terminal's echo is off), the line is typed.
struct TerminalStep {
    std::string prompt;
    std::string typed;
    bool secret = true;
};

// Runs kalvor-cli with a pseudo-terminal as its standard input and controlling terminal. `screen`
// receives what the terminal itself displayed (its echo); `echo_restored` whether echo was on again
// when the program had ended.
CliResult run_cli_on_terminal(const std::vector<std::string>& args, const std::vector<TerminalStep>& steps,
                              std::string& screen, bool& echo_restored);

// The vault file's bytes, or "(none)" when it does not exist.
std::string vault_bytes();

// Exactly 8 code points (16 bytes), with a space inside: the shortest master password accepted.
inline constexpr const char* MASTER = "ěšč řžýá";

// A temporary HOME with a vault made by `kalvor-cli init` under MASTER.
class CliVaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        const CliResult made = run_cli_lines({"init"}, {MASTER, MASTER});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    TempHome home;
};

}  // namespace kalvor::testing
