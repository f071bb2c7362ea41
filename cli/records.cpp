// SPDX-License-Identifier: GPL-3.0-or-later
// ls, show, add, edit, rm.
#include <ostream>
#include <variant>

#include "cli.hpp"
#include "commands.hpp"
#include "core/tools/totp.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/text.hpp"

namespace kalvor::cli {
namespace {

// The secret-bearing fields of add and edit, read from the input after the master password in a
// fixed order: the record's password, the otpauth:// URI, then the note up to the end of input.
struct SecretFields {
    Secret password, totp_uri, note;
    bool has_password = false;
};

void read_secret_fields(Context& context, const Options& o, bool wants_password, SecretFields& fields) {
    Input& input = context.input;
    if (wants_password) {
        input.secret(context.text("cli_prompt_entry_password"), "cli_what_entry_password",
                     fields.password.value);
        if (fields.password.value.empty()) fail(context.text("missing_entry_password"));
        fields.has_password = true;
    }
    if (o.totp_stdin) {
        input.secret(context.text("cli_prompt_totp_uri"), "cli_what_totp_uri", fields.totp_uri.value);
        fields.totp_uri.value = trim_whitespace(fields.totp_uri.value);
        const auto parsed = parse_otpauth_uri(fields.totp_uri.value);
        if (const auto* error = std::get_if<TotpUriError>(&parsed))
            fail(context.text("totp_invalid") + " " + context.text(error->key));
    }
    if (o.note_stdin) {
        input.rest(context.text("cli_prompt_note"), "cli_what_note", fields.note.value);
        fields.note.value = trim_whitespace(fields.note.value);
    }
}

// The note with the URI in place of the otpauth:// URI it holds, or after it on a line of its own.
std::string note_with_uri(const std::string& note, const std::string& uri) {
    if (const auto old = find_otpauth_uri(note)) {
        const std::size_t at = static_cast<std::size_t>(old->data() - note.data());
        return note.substr(0, at) + uri + note.substr(at + old->size());
    }
    return note.empty() ? uri : note + "\n" + uri;
}

void refuse_two_notes(const Context& context, const Options& o) {
    if (o.note && o.note_stdin) usage_error(context.text("cli_note_twice"));
}

}  // namespace

void check_ls(const Context& context, const Options& o) {
    if (o.reveal && !o.json) usage_error(context.text("cli_ls_reveal_needs_json"));
}

void check_add(const Context& context, const Options& o) {
    refuse_two_notes(context, o);
    if (!o.title) usage_error(context.text("cli_add_needs_title"));
}

void check_edit(const Context& context, const Options& o) {
    refuse_two_notes(context, o);
    const bool change = o.title || o.username || o.url || o.note || o.category || o.note_stdin ||
                        o.totp_stdin || o.new_password;
    if (!change) usage_error(context.text("cli_edit_needs_change"));
}

int cmd_ls(Context& context, const Options& o) {
    const auto vault = open_vault(context);
    if (o.json) {
        print_and_wipe(context.out, entries_json(vault->entries, o.reveal));
        return EXIT_OK;
    }
    for (const auto& e : vault->entries)
        context.out << listing_field(e.id) << '\t' << listing_field(e.title) << '\t'
                    << listing_field(e.username) << '\t' << listing_field(e.url) << '\t'
                    << listing_field(e.category) << '\n';
    return EXIT_OK;
}

// The field names are data, as the JSON's member names: they stay the same in every language.
int cmd_show(Context& context, const Options& o) {
    const auto vault = open_vault(context);
    const PasswordEntry* e = vault->find_by_id(o.operands[0]);
    if (!e) fail(context.text("cli_entry_missing"));
    std::ostream& out = context.out;
    if (o.json) {
        print_and_wipe(out, entry_json(*e, 0, o.reveal));
        return EXIT_OK;
    }
    print_field(out, "title", e->title);
    print_field(out, "username", e->username);
    if (o.reveal) print_field(out, "password", e->password);
    print_field(out, "url", e->url);
    print_field(out, "note", e->note);
    print_field(out, "category", e->category);
    print_field(out, "id", e->id);
    return EXIT_OK;
}

// The record is built as the editor builds it: every value trimmed except the password, a
// category other than the three stored ones replaced by the default one.
int cmd_add(Context& context, const Options& o) {
    require_vault_file(context);
    PasswordEntry entry;
    entry.title = trim_whitespace(*o.title);
    entry.username = trim_whitespace(o.username.value_or(""));
    entry.url = trim_whitespace(o.url.value_or(""));
    entry.note = trim_whitespace(o.note.value_or(""));
    entry.category = stored_category(o.category.value_or(DEFAULT_CATEGORY));
    if (entry.title.empty()) fail(context.text("missing_title"));

    Secret master;
    SecretFields fields;
    read_master_password(context, master);
    read_secret_fields(context, o, true, fields);
    entry.password = fields.password.value;
    if (o.note_stdin) entry.note = fields.note.value;
    if (o.totp_stdin) entry.note = note_with_uri(entry.note, fields.totp_uri.value);
    const std::string id = entry.id;

    const auto vault = unlock_for_change(context, master);
    vault->add(std::move(entry));
    context.saved(EXIT_SAVED_UNPRINTED, context.text("cli_added_unprinted", {{"id", id}}));
    context.out << id << '\n';
    return EXIT_OK;
}

// Changes only the fields given, by the rules of add; the record keeps its id and its place.
int cmd_edit(Context& context, const Options& o) {
    require_vault_file(context);
    if (o.title && trim_whitespace(*o.title).empty()) fail(context.text("missing_title"));
    Secret master;
    SecretFields fields;
    read_master_password(context, master);
    read_secret_fields(context, o, o.new_password, fields);
    const auto vault = unlock_existing(context, master);
    const PasswordEntry* found = vault->find_by_id(o.operands[0]);
    if (!found) fail(context.text("cli_entry_missing"));
    PasswordEntry entry = *found;
    if (o.title) entry.title = trim_whitespace(*o.title);
    if (o.username) entry.username = trim_whitespace(*o.username);
    if (o.url) entry.url = trim_whitespace(*o.url);
    if (o.category) entry.category = stored_category(*o.category);
    if (o.note) entry.note = trim_whitespace(*o.note);
    if (o.note_stdin) entry.note = fields.note.value;
    if (o.totp_stdin) entry.note = note_with_uri(entry.note, fields.totp_uri.value);
    if (fields.has_password) entry.password = fields.password.value;
    vault->update(o.operands[0], std::move(entry));
    const std::string done = context.text("cli_entry_edited");
    context.saved_unprinted(done);
    context.out << done << '\n';
    return EXIT_OK;
}

int cmd_rm(Context& context, const Options& o) {
    const auto vault = open_vault_for_change(context);
    vault->delete_entry(o.operands[0]);
    const std::string done = context.text("entry_deleted");
    context.saved_unprinted(done);
    context.out << done << '\n';
    return EXIT_OK;
}

}  // namespace kalvor::cli
