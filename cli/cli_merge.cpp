// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_merge.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <ostream>

#include "vault/conflict_copies.hpp"
#include "vault/errors.hpp"

namespace kalvor::cli {
namespace {

void report_left(const std::vector<UnmergedFile>& left, std::ostream& err) {
    for (const auto& file : left)
        if (file.first_report) err << file.reason << '\n';
}

}  // namespace

void merge_before_write(Vault& vault, std::ostream& err) {
    vault.displaced_observer = [&err](const ConflictMergeResult& displaced) {
        for (const auto& report : displaced.merged)
            err << "Soubor kalvoru mezitím nahradil jiný program; jeho verze byla sloučena: "
                << merge_summary(report) << '\n';
        report_left(displaced.left, err);
    };
    if (find_conflict_copies().empty()) return;
    const ConflictMergeResult result = merge_conflict_copies(vault);
    for (const auto& report : result.merged) err << merge_summary(report) << " (před změnou)\n";
    report_left(result.left, err);
    if (!result.left.empty()) err << "Nesloučené soubory sloučíš příkazem kalvor-cli merge.\n";
}

void note_conflict_copies(std::ostream& err) {
    const auto copies = find_conflict_copies();
    if (copies.empty()) return;
    err << "Vedle kalvoru leží " << copies.size() << (copies.size() < 5 ? " kopie" : " kopií")
        << " od synchronizačního programu; sloučíš je příkazem kalvor-cli merge.\n";
}

int merge_files(Vault& vault, const std::vector<std::string>& files, const VaultFilePassword& ask,
                std::ostream& out, std::ostream& err) {
    ConflictMergeResult result;
    if (files.empty()) {
        result = merge_conflict_copies(vault, ask);
        if (result.merged.empty() && result.left.empty())
            out << "Žádná kopie kalvoru ke sloučení nebyla nalezena.\n";
    } else {
        for (const std::string& file : files) {
            const std::filesystem::path path(file);
            try {
                result.merged.push_back(merge_vault_file(
                    vault, path, conflict_copy_date(path.filename().string()).value_or(""), ask));
            } catch (const VaultValueError& e) {
                result.left.push_back(UnmergedFile{path, e.what(), true});
            }
        }
    }
    for (const auto& report : result.merged) out << merge_summary(report) << '\n';
    out.flush();
    for (const auto& file : result.left) err << file.reason << '\n';
    return result.left.empty() ? 0 : 1;
}

std::string unreadable_merge_file(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return "Soubor " + file + " neexistuje nebo ho nelze číst.";
    if (!S_ISREG(st.st_mode)) return "Soubor " + file + " není obyčejný soubor.";
    return {};
}

}  // namespace kalvor::cli
