// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_merge.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <ostream>

#include "core/app/error_text.hpp"
#include "core/app/translations.hpp"
#include "core/vault/conflict_copies.hpp"
#include "core/vault/errors.hpp"

namespace kalvor::cli {
namespace {

// The line the window shows in its box after a merge, in the run's language.
std::string summary(const Context& context, const MergeReport& report) {
    const MergeCounts& c = report.counts;
    // The counts go in first and the file name last, so a file whose name contains "{added}" keeps
    // those characters instead of having a count put there. Only the last part of the path is
    // shown.
    return fill(fill_placeholders(context.text("merged_summary"),
                                  {{"added", static_cast<long long>(c.added)},
                                   {"changed", static_cast<long long>(c.changed)},
                                   {"deleted", static_cast<long long>(c.deleted)},
                                   {"conflicted", static_cast<long long>(c.conflicted)}}),
                {{"file", report.file.filename().string()}});
}

// Why a file was left unmerged, in the run's language where the core gave its parts.
std::string left_reason(const Context& context, const UnmergedFile& file) {
    // merge_files stores text that is already translated in `reason` and leaves `why` empty, hence
    // the fallback.
    return file.why.empty() ? file.reason : kalvor::error_text(context.language, file.why);
}

// Skips files whose first_report is false. merge_files doesn't use this filter: someone who asks
// for a merge is told of every file left.
void report_left(const Context& context, const std::vector<UnmergedFile>& left) {
    for (const auto& file : left)
        if (file.first_report) context.err << left_reason(context, file) << '\n';
}

}  // namespace

void merge_before_write(Vault& vault, const Context& context) {
    std::ostream& err = context.err;
    // Set before the early return below, because a version can be displaced during the write even
    // when no copies lie there now. The lambda outlives this call and holds `context` by
    // reference, so the context must outlive the vault.
    vault.displaced_observer = [&context](const ConflictMergeResult& displaced) {
        for (const auto& report : displaced.merged)
            context.err << context.text("cli_displaced_merged", {{"summary", summary(context, report)}})
                        << '\n';
        report_left(context, displaced.left);
    };
    if (find_conflict_copies().empty()) return;
    const ConflictMergeResult result = merge_conflict_copies(vault);
    for (const auto& report : result.merged)
        err << context.text("cli_merged_before_change", {{"summary", summary(context, report)}}) << '\n';
    report_left(context, result.left);
    // Depends on `left` itself, not on what was printed, so the hint appears even when report_left
    // skipped every file.
    if (!result.left.empty()) err << context.text("cli_merge_left_hint") << '\n';
}

void note_conflict_copies(const Context& context) {
    const auto copies = find_conflict_copies();
    if (copies.empty()) return;
    context.err << context.count("cli_conflict_copies", static_cast<long long>(copies.size())) << '\n';
}

int merge_files(Vault& vault, const std::vector<std::string>& files, const VaultFilePassword& ask,
                const Context& context) {
    std::ostream& out = context.out;
    std::ostream& err = context.err;
    ConflictMergeResult result;
    if (files.empty()) {
        result = merge_conflict_copies(vault, ask);
        if (result.merged.empty() && result.left.empty()) out << context.text("cli_no_copies") << '\n';
    } else {
        for (const std::string& file : files) {
            const std::filesystem::path path(file);
            // The try sits inside the loop so that a file refused with VaultValueError is noted
            // and the next one still gets its turn. Other exceptions go on to the caller.
            try {
                result.merged.push_back(merge_vault_file(
                    vault, path, conflict_copy_date(path.filename().string()).value_or(""), ask));
            } catch (const VaultValueError& e) {
                result.left.push_back(UnmergedFile{path, error_text(context, e), true});
            }
        }
    }
    for (const auto& report : result.merged) out << summary(context, report) << '\n';
    // Flushed before the reasons are written, so that the summaries come first when both streams
    // end in the same place.
    out.flush();
    for (const auto& file : result.left) err << left_reason(context, file) << '\n';
    // With three files of which one is refused, two summaries go to `out`, one reason to `err`,
    // and the status is 1. Finding no copies at all gives 0.
    return result.left.empty() ? 0 : 1;
}

std::string unreadable_merge_file(const Context& context, const std::string& file) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes. An empty result means the
    // file can be tried.
    if (::stat(file.c_str(), &st) != 0) return context.text("cli_file_unreadable", {{"file", file}});
    if (!S_ISREG(st.st_mode)) return context.text("cli_file_not_regular", {{"file", file}});
    return {};
}

}  // namespace kalvor::cli
