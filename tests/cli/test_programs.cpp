// SPDX-License-Identifier: GPL-3.0-or-later
// Both programs answer --help and --version like other Linux programs, without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/app/settings.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

// The environment of a console with no graphical session, for the length of a test.
class NoDisplay {
public:
    NoDisplay() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES"}) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            unsetenv(name);
        }
        setenv("LANG", "C.UTF-8", 1);
    }
    ~NoDisplay() {
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

CliResult run(const char* program, std::vector<std::string> args) {
    CliOptions options;
    options.program = program;
    return run_cli_lines(std::move(args), {}, options);
}

#ifdef KALVOR_WINDOW_PATH
TEST(Programs, TheWindowAnswersWithoutADisplay) {
    TempHome home;
    NoDisplay console;
    const CliResult version = run(KALVOR_WINDOW_PATH, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "kalvor 20\n");

    const CliResult help = run(KALVOR_WINDOW_PATH, {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("Použití: kalvor")) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    setenv("LANG", "de_DE.UTF-8", 1);  // the system's language, while nothing is stored
    EXPECT_TRUE(run(KALVOR_WINDOW_PATH, {"-h"}).out.starts_with("Aufruf: kalvor"));
    save_settings("petroleum", "es");  // the stored one once there is one
    EXPECT_TRUE(run(KALVOR_WINDOW_PATH, {"-h"}).out.starts_with("Uso: kalvor"));

    // No display: one line that says what is needed, not Qt's abort.
    const CliResult started = run(KALVOR_WINDOW_PATH, {});
    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.out, "");
    EXPECT_EQ(std::count(started.err.begin(), started.err.end(), '\n'), 1) << started.err;
    EXPECT_NE(started.err.find("DISPLAY"), std::string::npos) << started.err;
    EXPECT_NE(started.err.find("kalvor-cli"), std::string::npos) << started.err;
}
#endif

TEST(Programs, TheCommandLinePrintsItsVersion) {
    TempHome home;
    const CliResult version = run(KALVOR_CLI_PATH, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "kalvor-cli 20\n");
    EXPECT_EQ(version.err, "");
}

}  // namespace
}  // namespace kalvor::testing
