// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every command of kalvor-cli shares: the run's context (its language, input and output),
// how a command ends with a message, the options as parsed, and the steps that open the vault.

#include <exception>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vault/vault.hpp"
#include "core/vault/wiping_string.hpp"

namespace kalvor::cli {

// Ends the command: the message goes to stderr as it stands, the status is the exit status.
struct Failure {
    int status;
    std::string message;
};

[[noreturn]] void fail(std::string message);
[[noreturn]] void usage_error(std::string message);

// `text` with every "{name}" replaced by its value.
std::string fill(std::string text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// A secret read from the input, overwritten when it is no longer needed.
struct Secret {
    std::string value;
    // Room for a line of any usual length, so that reading it leaves no copy in a freed buffer.
    Secret() { value.reserve(1024); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();
};

// Lines of input: from the terminal with a prompt (secrets with echo off), or, for scripts, from
// standard input without prompts. A line loses its "\n" and a "\r" right before it, nothing else.
// `what_key` names the line in the messages of a failure (an input that has ended, text that is not
// UTF-8).
class Input {
public:
    Input(std::istream& in, std::ostream& err, bool terminal, std::string_view language)
        : in_(in), err_(err), terminal_(terminal), language_(language) {}

    bool terminal() const { return terminal_; }
    std::ostream& messages() const { return err_; }

    // Reads one secret into `into`, with echo off on a terminal.
    void secret(const std::string& prompt, std::string_view what_key, std::string& into);
    // Reads the rest of the input, up to its end, visibly: a text of several lines.
    void rest(const std::string& prompt, std::string_view what_key, std::string& into);
    // Reads one answer, visibly.
    void answer(const std::string& prompt, std::string_view what_key, std::string& into);

private:
    std::istream& in_;
    std::ostream& err_;
    bool terminal_;
    std::string_view language_;

    void read_line(std::string_view what_key, std::string& into);
    [[noreturn]] void not_utf8(std::string_view what_key) const;
};

struct Options {
    bool help = false;
    bool version = false;
    bool password_stdin = false;
    bool json = false;
    bool reveal = false;
    bool yes = false;
    bool note_stdin = false, totp_stdin = false, new_password = false;
    std::optional<std::string> title, username, url, note, category;
    std::optional<std::string> breached;
    std::optional<std::string> dir;
    std::string command;
    std::vector<std::string> operands;
    // The option groups given (OptionGroup bits), for the check of which command takes them.
    unsigned groups = 0;
};

// A change that has reached the disk: if printing its confirmation fails afterwards, the command
// says so on stderr and ends with `status` instead of claiming a failure.
struct SavedChange {
    int status;
    std::string message;
};

// One run of kalvor-cli: the language it speaks, where it reads and writes, and what it saved.
struct Context {
    Context(std::string language_id, std::istream& in, std::ostream& out_, std::ostream& err_, bool terminal)
        : language(std::move(language_id)), input(in, err_, terminal, language), out(out_), err(err_) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const std::string language;
    Input input;
    std::ostream& out;
    std::ostream& err;
    std::optional<SavedChange> saved_change;

    // The text of a translation key in the run's language, with its placeholders filled.
    std::string text(std::string_view key) const;
    std::string text(std::string_view key,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values) const;
    // The form of a counted text that fits `count`.
    std::string count(std::string_view key, long long count) const;

    void saved(int status, std::string message) { saved_change = SavedChange{status, std::move(message)}; }
    void saved(std::string message);
    // `done` and that its confirmation could not be printed: what a saved change leaves on stderr.
    void saved_unprinted(const std::string& done);
};

// What the user is told of a failure that reached the command as an exception: the one place every
// caught exception of kalvor-cli is turned into text.
std::string error_text(const Context& context, const std::exception& error);

// ---- Output --------------------------------------------------------------------------------------

// A value of the tab-separated listing: tabs and line breaks inside it would break the line
// structure, so they become spaces there (--json shows the exact text). The copy wipes itself.
WipingString listing_field(std::string_view value);
// Prints a line made of record fields, then wipes it.
void print_and_wipe(std::ostream& out, std::string text);
// "name: value"; a value of several lines continues on indented lines.
void print_field(std::ostream& out, std::string_view name, std::string_view value);

// ---- The vault -----------------------------------------------------------------------------------

// Commands other than init never construct a Vault (which creates the data directory) and never
// call unlock (which creates a missing vault) unless the vault file is there.
void require_vault_file(const Context& context);
void refuse_existing_vault_file(const Context& context);
void read_master_password(Context& context, Secret& master);
std::unique_ptr<Vault> unlock_existing(const Context& context, const Secret& master);
// Reads the master password and opens the vault, for a command that only reads.
std::unique_ptr<Vault> open_vault(Context& context);
// For a command that changes the vault: the conflict copies beside it are merged first.
std::unique_ptr<Vault> unlock_for_change(Context& context, const Secret& master);
std::unique_ptr<Vault> open_vault_for_change(Context& context);

}  // namespace kalvor::cli
