// SPDX-License-Identifier: GPL-3.0-or-later
#include "context.hpp"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <iterator>

#include "cli.hpp"
#include "cli_merge.hpp"
#include "core/app/error_text.hpp"
#include "core/app/translations.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/secure.hpp"

namespace kalvor::cli {
namespace {

// The terminal's settings while echo is off. They are file-static, not part of a context, because
// a signal handler restores them: it can reach nothing else.
termios g_saved_termios;
// Set only after g_saved_termios has been filled, so the handler never applies settings that were
// not read. volatile sig_atomic_t is the type a handler may share with the code it interrupts.
volatile std::sig_atomic_t g_echo_is_off = 0;

// A signal while echo is off must not leave the user's terminal silent.
extern "C" void restore_terminal_and_reraise(int signal_number) {
    if (g_echo_is_off) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so the parent sees the real cause and not an ordinary exit.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Turns echo off for the length of a scope. The saved settings and the flag are shared by the
// whole file, so two of these must not be alive at once.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return;
        struct sigaction action {};
        action.sa_handler = restore_terminal_and_reraise;
        sigemptyset(&action.sa_mask);
        // The handlers go in before echo is turned off; otherwise a signal in between would end
        // the process with the terminal silent. previous_[i] keeps the old action of SIGNALS[i].
        for (std::size_t i = 0; i < std::size(SIGNALS); ++i) ::sigaction(SIGNALS[i], &action, &previous_[i]);
        g_echo_is_off = 1;
        termios quiet = g_saved_termios;
        // Only ECHO is cleared: the terminal still delivers whole lines and handles erasing as
        // before.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards what was typed but not yet read, so characters entered before
        // the prompt don't become part of the secret.
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        // The destructor does nothing when active_ is false, so the handlers must be put back
        // here.
        if (!active_) restore_signals();
    }
    ~EchoOff() {
        if (!active_) return;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        // Comes after the terminal is restored, so the handlers still cover the time until echo is
        // back.
        restore_signals();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous_[std::size(SIGNALS)]{};
    bool active_ = false;

    void restore_signals() {
        // Cleared before the old actions return: from here on a signal has no settings to restore.
        g_echo_is_off = 0;
        for (std::size_t i = 0; i < std::size(SIGNALS); ++i) ::sigaction(SIGNALS[i], &previous_[i], nullptr);
    }
};

}  // namespace

// Throwing instead of exiting unwinds the stack, so a Secret is wiped and EchoOff restores the
// terminal on the way out.
void fail(std::string message) { throw Failure{EXIT_ERROR, std::move(message)}; }
void usage_error(std::string message) { throw Failure{EXIT_USAGE, std::move(message)}; }

std::string fill(std::string text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    for (const auto& [name, value] : values) {
        std::string placeholder(1, '{');
        placeholder.append(name).push_back('}');
        // The search resumes behind the inserted value, so a value containing its own placeholder
        // can't loop: "{a}-{a}" with a = "x{a}" becomes "x{a}-x{a}" and stops. Values go in by
        // list order, so a later name is also found inside text inserted earlier.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
    }
    return text;
}

Secret::~Secret() { secure_wipe(value); }

// ---- Input ---------------------------------------------------------------------------------------

void Input::secret(const std::string& prompt, std::string_view what_key, std::string& into) {
    if (!terminal_) return read_line(what_key, into);
    err_ << prompt << std::flush;
    {
        // The inner scope ends before the line break is written, and an exception from read_line
        // restores echo too.
        EchoOff quiet;
        read_line(what_key, into);
    }
    // The Enter that ended the line was not echoed, so the cursor still stands behind the prompt.
    err_ << '\n';
}

void Input::rest(const std::string& prompt, std::string_view what_key, std::string& into) {
    if (terminal_) err_ << prompt << std::flush;
    // Takes every byte up to the end, line breaks included. Unlike read_line, an input that has
    // already ended gives an empty text, not a failure.
    into.assign(std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>());
    if (!valid_utf8(into)) not_utf8(what_key);
}

void Input::answer(const std::string& prompt, std::string_view what_key, std::string& into) {
    if (terminal_) err_ << prompt << std::flush;
    read_line(what_key, into);
}

// An empty line is a valid, empty result; only an input with nothing left fails. "ab\r\n" gives
// "ab", while "ab\r" cut off by the end of the input keeps its "\r".
void Input::read_line(std::string_view what_key, std::string& into) {
    if (!std::getline(in_, into)) {
        if (terminal_) err_ << '\n';
        fail(fill(translate(language_, "cli_input_missing"), {{"what", translate(language_, what_key)}}));
    }
    // getline stops at "\n" unless the input ended first.
    if (!in_.eof() && !into.empty() && into.back() == '\r') into.pop_back();
    if (!valid_utf8(into)) not_utf8(what_key);
}

void Input::not_utf8(std::string_view what_key) const {
    fail(fill(translate(language_, "cli_input_not_utf8"), {{"what", translate(language_, what_key)}}));
}

// ---- Context -------------------------------------------------------------------------------------

std::string Context::text(std::string_view key) const { return translate(language, key); }

std::string Context::text(std::string_view key,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> values) const {
    return fill(translate(language, key), values);
}

std::string Context::count(std::string_view key, long long count) const {
    return translate_count(language, key, count);
}

// The change is already on disk, so the command counts as successful even if its confirmation
// can't be printed.
void Context::saved(std::string message) { saved(EXIT_OK, std::move(message)); }

void Context::saved_unprinted(const std::string& done) {
    saved(text("cli_done_unprinted", {{"done", done}}));
}

// The vault's value and state errors carry their own message; file-system errors the system's
// text, told in words.
std::string error_text(const Context& context, const std::exception& error) {
    // Must stay qualified: inside this namespace the plain name finds only this function, which
    // hides the outer one.
    return kalvor::error_text(context.language, error);
}

// ---- Output --------------------------------------------------------------------------------------

WipingString listing_field(std::string_view value) {
    WipingString out(value);
    // Each character is replaced one for one, so "a\tb\r\n" becomes "a b" and two spaces.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\t' || out[i] == '\n' || out[i] == '\r') out[i] = ' ';
    return out;
}

// Wipes its own parameter only. Callers should pass a temporary or move the string in, since a
// copied argument leaves the original untouched.
void print_and_wipe(std::ostream& out, std::string text) {
    out << text << '\n';
    secure_wipe(text);
}

void print_field(std::ostream& out, std::string_view name, std::string_view value) {
    out << name << ": ";
    for (char c : value) {
        out << c;
        // "a\nb" under the name "note" prints as "note: a" and then "  b", so a continuation line
        // can't be taken for a new field.
        if (c == '\n') out << "  ";
    }
    out << '\n';
}

// ---- The vault -----------------------------------------------------------------------------------

void require_vault_file(const Context& context) {
    if (!std::filesystem::exists(VAULT_FILE()))
        fail(context.text("cli_no_vault", {{"path", VAULT_FILE().string()}}));
}

void refuse_existing_vault_file(const Context& context) {
    if (std::filesystem::exists(VAULT_FILE()))
        fail(context.text("cli_vault_exists", {{"path", VAULT_FILE().string()}}));
}

void read_master_password(Context& context, Secret& master) {
    context.input.secret(context.text("cli_prompt_master"), "cli_what_master", master.value);
}

std::unique_ptr<Vault> unlock_existing(const Context& context, const Secret& master) {
    require_vault_file(context);  // again: reading the password may have taken a while
    auto vault = std::make_unique<Vault>();
    vault->unlock(master.value);
    return vault;
}

// The file is checked first, so a missing vault costs no typing.
std::unique_ptr<Vault> open_vault(Context& context) {
    require_vault_file(context);
    Secret master;
    read_master_password(context, master);
    auto vault = unlock_existing(context, master);
    note_conflict_copies(context);
    return vault;
}

// Separate from open_vault_for_change for callers that already hold the password. The merge runs
// before the vault is handed over, so the command works on the merged records.
std::unique_ptr<Vault> unlock_for_change(Context& context, const Secret& master) {
    auto vault = unlock_existing(context, master);
    merge_before_write(*vault, context);
    return vault;
}

std::unique_ptr<Vault> open_vault_for_change(Context& context) {
    require_vault_file(context);
    // Local to this call, so the password is wiped on return or on failure.
    Secret master;
    read_master_password(context, master);
    return unlock_for_change(context, master);
}

}  // namespace kalvor::cli
