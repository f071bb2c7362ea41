// SPDX-License-Identifier: GPL-3.0-or-later
// import-chrome, export-csv, export-keepass.
#include <ostream>
#include <utility>

#include "cli.hpp"
#include "commands.hpp"
#include "core/app/translations.hpp"
#include "core/import/chrome_csv.hpp"
#include "core/import/csv.hpp"
#include "core/import/keepass_xml.hpp"
#include "core/vault/text.hpp"

namespace kalvor::cli {
namespace {

// The answers that say yes in the run's language (a comma-separated list), and "y" and "yes" in any.
bool is_yes(const Context& context, std::string_view answer) {
    std::string a(trim_whitespace(answer));
    for (char& c : a)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (a == "y" || a == "yes") return true;
    const std::string yes = context.text("cli_yes_answers");
    for (std::size_t start = 0; start <= yes.size();) {
        const std::size_t end = std::min(yes.find(',', start), yes.size());
        if (a == yes.substr(start, end - start)) return true;
        start = end + 1;
    }
    return false;
}

// The exports' warning goes where the messages go; the count and the file to the output.
int finish_export(Context& context, const std::string& file, std::size_t count) {
    context.err << context.text("cli_export_unencrypted") << '\n';
    context.saved(context.text("cli_export_unprinted", {{"file", file}}));
    context.out << fill(context.count("cli_exported", static_cast<long long>(count)), {{"file", file}})
                << '\n';
    return EXIT_OK;
}

}  // namespace

// The file is read before the master password is asked for, so that a wrong path costs no typing;
// the duplicates are then found against the unlocked records. The merge is one write.
int cmd_import_chrome(Context& context, const Options& o) {
    require_vault_file(context);
    CsvTable table;
    try {
        table = read_csv_rows(o.operands[0]);
    } catch (const CsvError& e) {
        fail(context.text("import_read_failed") + "\n\n" + error_text(context, e));
    }
    const auto vault = open_vault_for_change(context);
    ChromeImport found = chrome_import_from_table(table, vault->entries);
    const auto count = static_cast<long long>(found.entries.size());
    std::ostream& out = context.out;
    out << context.count("cli_import_new", count);
    if (found.with_totp > 0)
        out << " (" << context.count("import_totp_count", static_cast<long long>(found.with_totp)) << ")";
    out << '\n'
        << context.count("cli_import_skipped", static_cast<long long>(found.skipped)) << '\n'
        << context.count("cli_import_duplicates", static_cast<long long>(found.duplicates)) << '\n';
    for (const auto& [number, key] : {std::pair{found.skipped_notes, "import_skipped_notes"},
                                      std::pair{found.skipped_cards, "import_skipped_cards"},
                                      std::pair{found.steam, "import_steam_count"}})
        if (number > 0) out << context.count(key, static_cast<long long>(number)) << '\n';
    if (count == 0) {
        out << context.text("import_nothing_new") << '\n';
        return EXIT_OK;
    }
    if (!o.yes) {
        out << std::flush;
        if (!context.input.terminal()) fail(context.text("cli_import_unconfirmed"));
        std::string answer;
        context.input.answer(context.count("cli_import_question", count), "cli_what_answer", answer);
        if (!is_yes(context, answer)) fail(context.text("cli_import_cancelled"));
    }
    vault->add_all(std::move(found.entries));
    const std::string done = context.count("import_done", count);
    context.saved_unprinted(done);
    out << done << '\n';
    return EXIT_OK;
}

int cmd_export_csv(Context& context, const Options& o) {
    const auto vault = open_vault(context);
    export_chrome_csv(o.operands[0], vault->entries);
    return finish_export(context, o.operands[0], vault->entries.size());
}

// Unencrypted, as the CSV export: the user is told so where the messages go.
int cmd_export_keepass(Context& context, const Options& o) {
    const auto vault = open_vault(context);
    export_keepass_xml(o.operands[0], vault->entries);
    return finish_export(context, o.operands[0], vault->entries.size());
}

}  // namespace kalvor::cli
