// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/cli_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "core/vault/paths.hpp"
#include "support/temp_home.hpp"

namespace kalvor::testing {
namespace {

// A child that hangs (waiting for input it will never get) must not hang the test run.
constexpr auto RUN_LIMIT = std::chrono::seconds(30);

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("cli runner: ") + what);
}

// Builds prefix, program, arguments and the closing null that exec needs; prefix {"env", "A=1"}
// gives env A=1 program args, so the first prefix word is what gets run. The pointers lead into
// the callers' strings, which must stay alive and unchanged until the exec.
std::vector<char*> argv_for(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
                            const std::string& program = {}) {
    std::vector<char*> argv;
    for (const auto& p : prefix) argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(const_cast<char*>(program.empty() ? KALVOR_CLI_PATH : program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Reads what is available; false once the other end is closed.
bool drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        // The loop reads until EAGAIN, so fd must be non-blocking: otherwise the read after the
        // last byte would wait for more.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing more for now; anything else is the end of file, or EIO from a terminal whose
        // other side is gone.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) check(errno == EINTR, "waitpid");
    // A death by signal is reported the way a shell does it: SIGKILL is 9, so a child killed at
    // the deadline gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void make_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// kalvor-cli speaks the system's language while no settings are stored: the tests' expectations
// are in Czech, the language of a system whose own is none of ours, whatever the machine running
// them speaks. A test of another language sets LANG itself.
const bool g_language_fixed = [] {
    // LC_ALL and LC_MESSAGES outrank LANG, so they have to go before LANG has an effect.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C.UTF-8", 1);
    return true;
}();

}  // namespace

CliResult run_cli(const std::vector<std::string>& args, const std::string& input, const CliOptions& options) {
    std::signal(SIGPIPE, SIG_IGN);  // the child may exit before it has read all its input
    int in[2], out[2], err[2];
    // O_CLOEXEC closes the child's spare copies on exec, while dup2 leaves its targets open.
    // Without it the child would hold the write end of its own stdin and never see the end of
    // input.
    check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0,
          "pipe");
    const int full = options.out == CliStdout::DevFull ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    check(options.out != CliStdout::DevFull || full >= 0, "open /dev/full");
    if (options.out == CliStdout::ClosedPipe) {
        ::close(out[0]);
        out[0] = -1;
    }
    auto argv = argv_for(args, options.prefix, options.program);
    const pid_t pid = ::fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);  // as a shell starts a program; our own ignoring is not inherited
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(full >= 0 ? full : out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent gives up the child's ends: while it held a write end of out or err, reading would
    // never reach end of file.
    if (full >= 0) ::close(full);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // A blocking write of a long input could wait on a child that itself waits for its full output
    // pipe to be read.
    make_nonblocking(in[1]);
    if (out[0] >= 0) make_nonblocking(out[0]);
    make_nonblocking(err[0]);

    CliResult result;
    std::size_t written = 0;
    int to_child = in[1];
    if (input.empty()) {
        ::close(to_child);
        to_child = -1;
    }
    bool out_open = out[0] >= 0, err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    while (out_open || err_open) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        // poll skips negative descriptors and clears their revents, so a closed end is masked by
        // -1 and each index keeps its meaning.
        pollfd fds[3] = {
            {out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {to_child, POLLOUT, 0}};
        if (::poll(fds, 3, 100) < 0) continue;
        // Any event counts, not just POLLIN, because a closed pipe may report only POLLHUP.
        if (out_open && fds[0].revents) out_open = drain(out[0], result.out);
        if (err_open && fds[1].revents) err_open = drain(err[0], result.err);
        if (to_child >= 0 && fds[2].revents) {
            const ssize_t n = ::write(to_child, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A write may take only part of the input, so written marks where to go on. An error
            // such as EPIPE, from a child that stopped reading, ends the input without failing the
            // run; closing after the last byte gives the child end of file.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                ::close(to_child);
                to_child = -1;
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    if (out[0] >= 0) ::close(out[0]);
    ::close(err[0]);
    result.status = wait_for(pid);
    return result;
}

CliResult run_cli_lines(std::vector<std::string> args, const std::vector<std::string>& lines,
                        const CliOptions& options) {
    // The option goes after the first argument, or to the front when there is none: {"a", "b"}
    // becomes a --password-stdin b.
    args.insert(args.begin() + (args.empty() ? 0 : 1), "--password-stdin");
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    return run_cli(args, input, options);
}

CliResult run_cli_on_terminal(const std::vector<std::string>& args, const std::vector<TerminalStep>& steps,
                              std::string& screen, bool& echo_restored) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0, "posix_openpt");
    const std::string slave_name = ::ptsname(master);
    // Our own handle on the terminal, to read its modes and to keep it alive after the child.
    const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(slave >= 0, "open pty");
    int out[2], err[2];
    check(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0, "pipe");
    auto argv = argv_for(args);
    const pid_t pid = ::fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        ::setsid();
        const int tty = ::open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0) ::_exit(126);
        ::dup2(tty, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(KALVOR_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The loop drains master on every turn without looking at its revents, so a blocking read
    // there would stall it.
    make_nonblocking(master);
    make_nonblocking(out[0]);
    make_nonblocking(err[0]);

    CliResult result;
    std::size_t step = 0;
    std::size_t search_from = 0;
    bool out_open = true, err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    while (out_open || err_open) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {
            {out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {master, POLLIN, 0}};
        ::poll(fds, 3, 20);
        if (out_open && fds[0].revents) out_open = drain(out[0], result.out);
        if (err_open && fds[1].revents) err_open = drain(err[0], result.err);
        drain(master, screen);
        if (step < steps.size()) {
            // The search starts after the last prompt answered, so a prompt that appears twice
            // needs two steps, and the second waits for the second appearance.
            const auto at = result.err.find(steps[step].prompt, search_from);
            // A secret is typed only once echo is off: the prompt may arrive before the child
            // changes the modes, and text typed in between would show up in screen.
            termios modes{};
            const bool ready =
                at != std::string::npos &&
                (!steps[step].secret || (::tcgetattr(slave, &modes) == 0 && !(modes.c_lflag & ECHO)));
            if (ready) {
                const std::string typed = steps[step].typed + "\r";  // Enter, as a terminal sends it
                check(::write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()),
                      "type");
                search_from = at + steps[step].prompt.size();
                ++step;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    result.status = wait_for(pid);
    drain(master, screen);
    termios modes{};
    // Read after the child has ended, so this is the state it left the terminal in; slave must
    // still be open for the call.
    echo_restored = ::tcgetattr(slave, &modes) == 0 && (modes.c_lflag & ECHO);
    ::close(slave);
    ::close(master);
    return result;
}

// A missing file gives a fixed text rather than an error, so two calls compare equal when there
// was no vault either time.
std::string vault_bytes() {
    const auto path = VAULT_FILE();
    return std::filesystem::exists(path) ? read_file(path) : std::string("(none)");
}

}  // namespace kalvor::testing
