// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.hpp"

#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "context.hpp"
#include "core/app/settings.hpp"
#include "core/app/translations.hpp"
#include "core/vault/master_password.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/payload.hpp"

namespace kalvor::cli {
namespace {

// ---- Options -------------------------------------------------------------------------------------

// Options that only some commands take, in groups that go together: a command lists the groups it
// takes, and one given to another command is refused naming the commands that take it.
enum OptionGroup : unsigned {
    JSON_OUTPUT = 1u << 0,
    CONFIRMED = 1u << 1,
    RECORD_FIELDS = 1u << 2,
    NEW_PASSWORD = 1u << 3,
    BREACHED_LIST = 1u << 4,
};
constexpr unsigned OPTION_GROUPS[] = {JSON_OUTPUT, CONFIRMED, RECORD_FIELDS, NEW_PASSWORD, BREACHED_LIST};

// An option is a flag or takes a value; group 0 is for the options every command takes.
struct OptionSpec {
    std::string_view name;
    bool Options::*flag;
    std::optional<std::string> Options::*value;
    unsigned group;
};

constexpr OptionSpec OPTION_TABLE[] = {
    {"--password-stdin", &Options::password_stdin, nullptr, 0},
    {"--json", &Options::json, nullptr, JSON_OUTPUT},
    {"--reveal", &Options::reveal, nullptr, JSON_OUTPUT},
    {"--yes", &Options::yes, nullptr, CONFIRMED},
    {"--title", nullptr, &Options::title, RECORD_FIELDS},
    {"--username", nullptr, &Options::username, RECORD_FIELDS},
    {"--url", nullptr, &Options::url, RECORD_FIELDS},
    {"--note", nullptr, &Options::note, RECORD_FIELDS},
    {"--category", nullptr, &Options::category, RECORD_FIELDS},
    {"--note-stdin", &Options::note_stdin, nullptr, RECORD_FIELDS},
    {"--totp-stdin", &Options::totp_stdin, nullptr, RECORD_FIELDS},
    {"--new-password", &Options::new_password, nullptr, NEW_PASSWORD},
    {"--breached", nullptr, &Options::breached, BREACHED_LIST},
    {"--dir", nullptr, &Options::dir, 0},
    {"--help", &Options::help, nullptr, 0},
    {"-h", &Options::help, nullptr, 0},
    {"--version", &Options::version, nullptr, 0},
};

const OptionSpec* find_option(std::string_view name) {
    for (const OptionSpec& option : OPTION_TABLE)
        if (option.name == name) return &option;
    return nullptr;
}

// ---- Commands ------------------------------------------------------------------------------------

// What a command's operands are: none, one record id, one file, one backup's name, or any number
// of files. File paths are the user's own names and never enter a record: they are taken as the
// file system's bytes, and never looked at as a secret.
enum class Operands { none, id, file, backup_name, files };

struct Command {
    std::string_view name;
    // The rest of its usage line; a "\n" continues it on an indented line, and "{file}" and
    // "{name}" stand for the words the user's language has for them.
    std::string_view arguments;
    std::string_view help_key;
    Operands operands;
    unsigned option_groups;
    UsageCheck check;  // or nullptr
    Handler run;
};

// In the order the usage text lists them.
constexpr Command COMMANDS[] = {
    {"init", "", "cli_help_init", Operands::none, 0, nullptr, cmd_init},
    {"ls", "[--json [--reveal]]", "cli_help_ls", Operands::none, JSON_OUTPUT, check_ls, cmd_ls},
    {"show", "ID [--json] [--reveal]", "cli_help_show", Operands::id, JSON_OUTPUT, nullptr, cmd_show},
    {"add", "--title T [--username U] [--url U] [--category C] [--totp-stdin]\n[--note-stdin]",
     "cli_help_add", Operands::none, RECORD_FIELDS, check_add, cmd_add},
    {"edit",
     "ID [--title T] [--username U] [--url U] [--category C] [--new-password]\n[--totp-stdin] [--note-stdin]",
     "cli_help_edit", Operands::id, RECORD_FIELDS | NEW_PASSWORD, check_edit, cmd_edit},
    {"rm", "ID", "cli_help_rm", Operands::id, 0, nullptr, cmd_rm},
    {"passwd", "", "cli_help_passwd", Operands::none, 0, nullptr, cmd_passwd},
    {"import-chrome", "{file} [--yes]", "cli_help_import_chrome", Operands::file, CONFIRMED, nullptr,
     cmd_import_chrome},
    {"export-csv", "{file}", "cli_help_export_csv", Operands::file, 0, nullptr, cmd_export_csv},
    {"export-keepass", "{file}", "cli_help_export_keepass", Operands::file, 0, nullptr, cmd_export_keepass},
    {"backups", "", "cli_help_backups", Operands::none, 0, nullptr, cmd_backups},
    {"restore", "{name}", "cli_help_restore", Operands::backup_name, 0, nullptr, cmd_restore},
    {"totp", "ID", "cli_help_totp", Operands::id, 0, nullptr, cmd_totp},
    {"merge", "[{file}...]", "cli_help_merge", Operands::files, 0, nullptr, cmd_merge},
    {"check", "[--breached {file}]", "cli_help_check", Operands::none, BREACHED_LIST, nullptr, cmd_check},
};

const Command* find_command(std::string_view name) {
    for (const Command& command : COMMANDS)
        if (command.name == name) return &command;
    return nullptr;
}

// ---- Usage text ----------------------------------------------------------------------------------

// Where a command's description begins; a usage line that reaches it puts the description below.
constexpr std::size_t HELP_COLUMN = 23;
constexpr std::string_view CONTINUED_USAGE_INDENT = "      ";

std::string usage_text(const Context& context) {
    std::string text = context.text("cli_usage_head") + "\n";
    for (const Command& command : COMMANDS) {
        const std::string arguments =
            fill(std::string(command.arguments),
                 {{"file", context.text("cli_meta_file")}, {"name", context.text("cli_meta_name")}});
        std::string line = "  " + std::string(command.name) + (arguments.empty() ? "" : " ");
        for (const char c : arguments) {
            if (c != '\n') {
                line += c;
                continue;
            }
            text += line + "\n";
            line = CONTINUED_USAGE_INDENT;
        }
        const std::size_t width = code_point_count(line);
        if (width + 2 > HELP_COLUMN) {
            text += line + "\n";
            line.clear();
        }
        line.append(HELP_COLUMN - code_point_count(line), ' ');
        for (const char c : context.text(command.help_key)) {
            line += c;
            if (c == '\n') line.append(HELP_COLUMN, ' ');
        }
        text += line + "\n";
    }
    return text + "\n" + context.text("cli_usage_tail") + "\n";
}

// ---- Arguments -----------------------------------------------------------------------------------

// Options may stand anywhere; "--name=value" and "--name value" are the same; "--" ends options.
Options parse_arguments(const Context& context, int argc, char** argv) {
    Options o;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            if (o.command.empty())
                o.command = arg;
            else
                o.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string> attached;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            attached = std::string(arg.substr(eq + 1));
        }
        const OptionSpec* option = find_option(name);
        if (!option) usage_error(context.text("cli_unknown_option", {{"option", arg}}));
        if (option->flag) {
            if (attached) usage_error(context.text("cli_option_takes_no_value", {{"option", name}}));
            o.*option->flag = true;
        } else if (attached) {
            o.*option->value = std::move(attached);
        } else if (i + 1 < argc) {
            o.*option->value = argv[++i];
        } else {
            usage_error(context.text("cli_option_needs_value", {{"option", name}}));
        }
        o.groups |= option->group;
    }
    return o;
}

// "a", "a and b", "a, b and c", in the user's language.
std::string listed(const Context& context, const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? context.text("cli_list_and") : ", ";
        text += names[i];
    }
    return text;
}

// An option given to a command that does not take it: which commands do.
[[noreturn]] void refuse_option_group(const Context& context, unsigned group) {
    std::vector<std::string_view> options, commands;
    for (const OptionSpec& option : OPTION_TABLE)
        if (option.group == group) options.push_back(option.name);
    for (const Command& command : COMMANDS)
        if (command.option_groups & group) commands.push_back(command.name);
    usage_error(context.text(options.size() == 1 ? "cli_option_only_one" : "cli_option_only",
                             {{"options", listed(context, options)}}) +
                " " +
                context.text(commands.size() == 1 ? "cli_only_commands_one" : "cli_only_commands",
                             {{"commands", listed(context, commands)}}));
}

const Command& check_usage(const Context& context, const Options& o) {
    if (o.command.empty()) usage_error(context.text("cli_missing_command"));
    const Command* command = find_command(o.command);
    if (!command) usage_error(context.text("cli_unknown_command", {{"command", o.command}}));
    const bool one_operand = command->operands != Operands::none && command->operands != Operands::files;
    const std::size_t wanted = one_operand ? 1 : 0;
    if (command->operands != Operands::files && o.operands.size() > wanted)
        usage_error(context.text("cli_extra_argument", {{"argument", o.operands[wanted]}}));
    if (o.operands.size() < wanted)
        usage_error(context.text(command->operands == Operands::id            ? "cli_needs_id"
                                 : command->operands == Operands::backup_name ? "cli_needs_backup_name"
                                                                              : "cli_needs_file",
                                 {{"command", command->name}}));
    for (const unsigned group : OPTION_GROUPS)
        if ((o.groups & group) && !(command->option_groups & group)) refuse_option_group(context, group);
    if (command->check) command->check(context, o);
    return *command;
}

// An otpauth:// URI or a "secret=" parameter, in any letter case.
bool looks_like_secret(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("otpauth:") != std::string::npos || lower.find("secret=") != std::string::npos;
}

bool takes_files(const Command* command) {
    return command && (command->operands == Operands::file || command->operands == Operands::files);
}

// A secret on the command line can be read by every local user while the program runs; it is
// refused before anything else, naming the way through standard input instead.
void refuse_secret_arguments(const Context& context, const Options& o) {
    for (const auto* value : {&o.title, &o.username, &o.url, &o.note, &o.category})
        if (*value && looks_like_secret(**value)) usage_error(context.text("cli_secret_in_argument"));
    if (takes_files(find_command(o.command))) return;
    for (const std::string& operand : o.operands)
        if (looks_like_secret(operand)) usage_error(context.text("cli_secret_in_argument"));
}

// Every text that can reach a record, or name one, must be valid UTF-8.
void check_texts(const Context& context, const Options& o, const Command& command) {
    const std::pair<const std::optional<std::string>*, std::string_view> values[] = {
        {&o.title, "--title"},
        {&o.username, "--username"},
        {&o.url, "--url"},
        {&o.note, "--note"},
        {&o.category, "--category"}};
    for (const auto& [value, name] : values)
        if (*value && !valid_utf8(**value)) fail(context.text("cli_option_not_utf8", {{"option", name}}));
    if (command.operands == Operands::id && !valid_utf8(o.operands[0])) fail(context.text("cli_id_not_utf8"));
}

}  // namespace

int run_cli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO) == 1;
    Context context(startup_language_id(), in, out, err, terminal);
    try {
        const Options o = parse_arguments(context, argc, argv);
        if (o.help) {
            out << usage_text(context) << std::flush;
            return EXIT_OK;
        }
        if (o.version) {
            out << "kalvor-cli " KALVOR_VERSION "\n" << std::flush;
            return out ? EXIT_OK : EXIT_ERROR;
        }
        refuse_secret_arguments(context, o);
        const Command& command = check_usage(context, o);
        check_texts(context, o, command);
        if (o.dir && o.dir->empty())
            usage_error(context.text("cli_option_needs_value", {{"option", "--dir"}}));
        // For this run only; the window's choice of folder stays as it is.
        set_vault_dir_override(o.dir);
        const struct DirOverrideReset {
            ~DirOverrideReset() { set_vault_dir_override(std::nullopt); }
        } dir_override_reset;
        // Before anything in the data directory is read or written.
        check_vault_location();
        if (!o.password_stdin && !terminal) usage_error(context.text("cli_not_terminal"));
        const int status = command.run(context, o);
        out.flush();
        if (!out) {
            if (context.saved_change) {
                err << context.saved_change->message << '\n';
                return context.saved_change->status;
            }
            err << context.text("cli_output_failed") << '\n';
            return EXIT_ERROR;
        }
        return status;
    } catch (const Failure& f) {
        out.flush();
        err << f.message << '\n';
        if (f.status == EXIT_USAGE) err << '\n' << usage_text(context);
        return f.status;
    } catch (const std::exception& e) {
        out.flush();
        err << error_text(context, e) << '\n';
        return EXIT_ERROR;
    }
}

}  // namespace kalvor::cli
