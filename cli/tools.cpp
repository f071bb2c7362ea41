// SPDX-License-Identifier: GPL-3.0-or-later
// totp, check.
#include <ctime>
#include <memory>
#include <ostream>
#include <variant>

#include "cli.hpp"
#include "commands.hpp"
#include "core/app/translations.hpp"
#include "core/tools/password_estimate.hpp"
#include "core/tools/password_health.hpp"
#include "core/tools/totp.hpp"

namespace kalvor::cli {

// The code of the moment alone on standard output, for scripts; how long it stays valid on stderr.
int cmd_totp(Context& context, const Options& o) {
    const auto vault = open_vault(context);
    const PasswordEntry* e = vault->find_by_id(o.operands[0]);
    if (!e) fail(context.text("cli_entry_missing"));
    const auto uri = find_otpauth_uri(e->note);
    if (!uri) fail(context.text("cli_no_totp_uri"));
    const auto parsed = parse_otpauth_uri(*uri);
    if (const auto* error = std::get_if<TotpUriError>(&parsed))
        fail(context.text("totp_invalid") + " " +
             fill_placeholders(context.text(error->key), {{"length", error->length}, {"bits", error->bits}}));
    const auto& parameters = std::get<TotpParameters>(parsed);
    const std::int64_t now = std::time(nullptr);
    context.out << totp_code(parameters, now) << '\n' << std::flush;
    context.err << context.count("cli_totp_seconds_left", totp_seconds_left(parameters, now)) << '\n';
    return EXIT_OK;
}

// One line per record with a problem, worst first; the counts of each kind go to stderr, so that
// standard output stays the table. Its columns are data for scripts: the kinds are the same words
// in every language; only the last column, a sentence for the user, is in the user's language.
// The breached list is opened before the master password is asked.
int cmd_check(Context& context, const Options& o) {
    std::unique_ptr<BreachedPasswordList> breached;
    if (o.breached) {
        require_vault_file(context);
        breached = std::make_unique<BreachedPasswordList>(*o.breached);
    }
    const auto vault = open_vault(context);
    const PasswordHealthReport report = check_password_health(vault->entries, breached.get());
    for (const PasswordProblem& p : report.problems) {
        const PasswordEntry& e = vault->entries[p.position];
        std::string kinds;
        for (const auto& [present, name] :
             {std::pair{p.breached(), "breached"}, std::pair{p.weak(), "weak"},
              std::pair{p.reused(), "reused"}, std::pair{p.short_password(), "short"}})
            if (present) {
                if (!kinds.empty()) kinds += ',';
                kinds += name;
            }
        context.out << listing_field(e.id) << '\t' << listing_field(e.title) << '\t'
                    << listing_field(e.username) << '\t' << kinds << '\t' << p.score << '\t' << p.shared_by
                    << '\t' << p.length << '\t'
                    << (p.breach_count ? std::to_string(*p.breach_count) : std::string()) << '\t'
                    << (p.guesses.guessable() ? guess_reason_text(context.language, p.guesses.patterns)
                                              : std::string())
                    << '\n';
    }
    context.out.flush();
    const auto number = [](auto n) { return std::to_string(n); };
    context.err << context.text("cli_check_counts", {{"weak", number(report.weak)},
                                                     {"reused", number(report.reused)},
                                                     {"short", number(report.short_passwords)}});
    if (breached)
        context.err << context.text("cli_check_breached_count", {{"breached", number(report.breached)}});
    context.err << '\n';
    return EXIT_OK;
}

}  // namespace kalvor::cli
