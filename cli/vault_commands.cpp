// SPDX-License-Identifier: GPL-3.0-or-later
// init, passwd, backups, restore, merge.
#include <filesystem>
#include <optional>
#include <ostream>

#include "cli.hpp"
#include "cli_merge.hpp"
#include "commands.hpp"
#include "core/vault/backups.hpp"
#include "core/vault/master_password.hpp"
#include "core/vault/paths.hpp"

namespace kalvor::cli {

// The login screen's checks of a new master password, each as soon as its line is read.
int cmd_init(Context& context, const Options&) {
    refuse_existing_vault_file(context);
    Secret password;
    Secret confirmation;
    const auto check = [&context](std::string_view typed, std::optional<std::string_view> again) {
        if (const auto problem = check_master_password(typed, again); problem != MasterPasswordCheck::ok)
            fail(context.text(check_message(problem).text_key));
    };
    context.input.secret(context.text("cli_prompt_master"), "cli_what_master", password.value);
    check(password.value, std::nullopt);
    context.input.secret(context.text("cli_prompt_confirmation"), "cli_what_confirmation",
                         confirmation.value);
    check(password.value, confirmation.value);
    refuse_existing_vault_file(context);  // again: it might have appeared while the user typed
    Vault vault;
    vault.unlock(password.value);
    const std::string path = VAULT_FILE().string();
    context.saved(context.text("cli_created_unprinted", {{"path", path}}));
    context.out << context.text("cli_created", {{"path", path}}) << '\n';
    return EXIT_OK;
}

// The checks of the change-master-password dialog, each as soon as its line is read.
int cmd_passwd(Context& context, const Options&) {
    require_vault_file(context);
    Secret old_password;
    Secret new_password;
    Secret confirmation;
    const auto check = [&](std::optional<std::string_view> new_text, std::optional<std::string_view> again) {
        const auto problem = check_master_password_change(old_password.value, new_text, again);
        if (problem != MasterPasswordChangeCheck::ok) fail(context.text(check_message(problem).text_key));
    };
    Input& input = context.input;
    input.secret(context.text("cli_prompt_old_master"), "cli_what_old_master", old_password.value);
    check(std::nullopt, std::nullopt);
    input.secret(context.text("cli_prompt_new_master"), "cli_what_new_master", new_password.value);
    check(new_password.value, std::nullopt);
    input.secret(context.text("cli_prompt_new_master_again"), "cli_what_new_master_again",
                 confirmation.value);
    check(new_password.value, confirmation.value);

    const auto vault = unlock_for_change(context, old_password);
    vault->change_master_password(old_password.value, new_password.value);
    const std::string done = context.text("master_changed");
    context.saved(context.text("cli_password_changed_unprinted", {{"done", done}}));
    context.out << done << '\n' << context.text("backups_rekeyed") << '\n';
    return EXIT_OK;
}

// Every backup with its date and size; the record count of those that open with the master password
// given, "-" for the others.
int cmd_backups(Context& context, const Options&) {
    require_vault_file(context);
    Secret master;
    read_master_password(context, master);
    const auto vault = unlock_existing(context, master);
    const auto backups = list_backups();
    const auto counts = vault->backup_record_counts(backups, &master.value);
    for (std::size_t i = 0; i < backups.size(); ++i)
        context.out << backups[i].name << '\t' << backups[i].time_text << '\t' << backups[i].size << '\t'
                    << (counts[i] ? std::to_string(*counts[i]) : std::string("-")) << '\n';
    return EXIT_OK;
}

// The backup must open before anything is written: with the master password, or else with the
// password that was current when it was written, asked for next. Its records are then saved under
// the current master password, and the vault they replace becomes a backup in turn.
int cmd_restore(Context& context, const Options& o) {
    const std::string& name = o.operands[0];
    backup_file(name);  // a name that is no backup, or a missing one, fails before any typing
    require_vault_file(context);
    Secret master;
    read_master_password(context, master);
    const auto vault = unlock_for_change(context, master);
    auto records = vault->open_backup(name, &master.value);
    if (!records) {
        Secret own;
        context.input.secret(context.text("cli_prompt_backup_password"), "cli_what_backup_password",
                             own.value);
        records = vault->open_backup(name, &own.value);
        if (!records) fail(context.text("cli_backup_not_opened", {{"name", name}}));
    }
    const std::size_t count = records->size();
    vault->restore_entries(std::move(*records));
    const std::string done =
        fill(context.count("cli_restored", static_cast<long long>(count)), {{"name", name}});
    context.saved_unprinted(done);
    context.out << done << '\n';
    return EXIT_OK;
}

// The files given are looked at before the master password is asked for. A copy under another
// master password asks for its own; an input that has ended gives none, and the copy is left.
int cmd_merge(Context& context, const Options& o) {
    for (const auto& file : o.operands)
        if (const std::string problem = unreadable_merge_file(context, file); !problem.empty()) fail(problem);
    require_vault_file(context);
    Secret master;
    read_master_password(context, master);
    const auto vault = unlock_existing(context, master);
    const VaultFilePassword ask =
        [&context](const std::filesystem::path& file) -> std::optional<std::string> {
        Secret own;
        try {
            context.input.secret(
                context.text("cli_prompt_file_password", {{"file", file.filename().string()}}),
                "cli_what_file_password", own.value);
        } catch (const Failure&) {
            return std::nullopt;
        }
        if (own.value.empty()) return std::nullopt;
        return own.value;
    };
    return merge_files(*vault, o.operands, ask, context);
}

}  // namespace kalvor::cli
