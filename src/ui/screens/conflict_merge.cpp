// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens/conflict_merge.hpp"

#include <sys/stat.h>

#include <exception>

#include "core/app/error_text.hpp"
#include "core/app/translations.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/merge.hpp"
#include "core/vault/secure.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"

namespace kalvor {
namespace {

constexpr int PASSWORD_DIALOG_WIDTH = 480;

}  // namespace

ConflictMerge::ConflictMerge(PasswordManagerApp& app) : QObject(&app), app_(app) {
    setObjectName(QStringLiteral("conflict_merge"));
}

// The constructor sets the object name this lookup relies on. The class has no Q_OBJECT, so its
// type alone would not tell it from the window's other QObject children.
ConflictMerge& ConflictMerge::of(PasswordManagerApp& app) {
    if (auto* own =
            app.findChild<ConflictMerge*>(QStringLiteral("conflict_merge"), Qt::FindDirectChildrenOnly))
        return *own;
    return *new ConflictMerge(app);
}

void ConflictMerge::merge_now(When when) {
    // Boxes and the password dialog can let another notice in before this call returns. It only
    // raises the flag, so several such notices cost one further pass.
    if (running_) {
        again_ = true;
        return;
    }
    // A folder notice keeps the set, so a copy whose password was cancelled does not ask again at
    // each change.
    if (when == When::AtUnlock) asked_.clear();
    running_ = true;
    do {
        // Cleared before the merge, not after it: a notice that comes during this pass must
        // survive until the loop's condition reads it.
        again_ = false;
        if (!app_.unlocked() || !app_.current_vault().is_unlocked()) break;
        // What the form shows now, to keep an edit in progress as the follower of the file does.
        std::optional<PasswordEntry> shown;
        // Copied by value, because the merge may change the vault's records and this pointer need
        // not outlive that.
        if (const PasswordEntry* e =
                app_.selected_id() ? app_.current_vault().find_by_id(*app_.selected_id()) : nullptr)
            shown = *e;
        const bool form_edited = app_.creating_new_entry() || app_._form_differs_from_record();

        ConflictMergeResult result;
        try {
            busy_.emplace();
            // The callback runs inside the merge; an empty answer means there is no password to
            // try for that copy.
            result = merge_conflict_copies(app_.current_vault(), [this](const std::filesystem::path& file) {
                return ask_password(file);
            });
            busy_.reset();
        } catch (const std::exception& e) {
            busy_.reset();
            // The write of the merged records failed (no space, a busy lock): the copies stay and
            // the next notice tries again.
            if (app_.unlocked() && !failure_shown_)
                app_.show_error(app_._error_text(e), app_._t("merge_not_done_title"));
            failure_shown_ = true;
            break;
        }
        // Comes before the lock check: a merge that succeeded ends the silence about failures even
        // if the window was locked meanwhile.
        if (!result.merged.empty()) failure_shown_ = false;
        if (!app_.unlocked()) break;  // a lock while a password was asked for
        if (!result.merged.empty()) app_._show_records_anew(shown, form_edited);
        for (const MergeReport& report : result.merged) {
            const auto& c = report.counts;
            QString text = QString::fromStdString(
                fill_placeholders(translate(app_._language(), "merged_summary"),
                                  {{"added", static_cast<long long>(c.added)},
                                   {"changed", static_cast<long long>(c.changed)},
                                   {"deleted", static_cast<long long>(c.deleted)},
                                   {"conflicted", static_cast<long long>(c.conflicted)}}));
            // The name goes in after the counts, so a file called "{added}.bak" keeps its name
            // instead of having a number put into it.
            text.replace(QStringLiteral("{file}"), QString::fromStdString(report.file.filename().string()));
            app_.show_info(text, app_._t("merged_title"));
        }
        for (const UnmergedFile& left : result.left)
            if (left.first_report && app_.unlocked())
                app_.show_warning(left.why.empty()
                                      ? QString::fromStdString(left.reason)
                                      : QString::fromStdString(error_text(app_._language(), left.why)),
                                  app_._t("merge_not_done_title"));
    } while (again_);
    running_ = false;
}

std::optional<std::string> ConflictMerge::ask_password(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    // Replacing the file changes the inode, rewriting it the size or time. The time is one number
    // in nanoseconds: 2 s and 5 ns give 2000000005.
    const auto identity = std::make_tuple(
        file.string(), static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    // Entered before the dialog opens, so a cancelled question counts as asked. While locked, the
    // first test stops the insert and the copy can still be asked for later.
    if (!app_.unlocked() || !asked_.insert(identity).second) return std::nullopt;

    // No busy cursor while the user types; it returns below, as the merge then goes on.
    busy_.reset();
    QString hint = app_._t("conflict_password_hint");
    hint.replace(QStringLiteral("{file}"), QString::fromStdString(file.filename().string()));
    // Qualified, since the member of the same name would hide the free function.
    std::optional<QString> typed = kalvor::ask_password(
        &app_,
        {QStringLiteral("conflict_password_dialog"), QStringLiteral("conflict_password"),
         QStringLiteral("merge"), app_._t("conflict_password_title"), hint, app_._t("conflict_password"),
         app_._t("cancel"), app_._t("merge"), "Success.TButton", PASSWORD_DIALOG_WIDTH});
    std::optional<std::string> password;
    if (typed) {
        // After a lock during the dialog the typed text is not passed on, but it is still
        // overwritten.
        if (app_.unlocked()) password = secret_utf8(*typed).str();
        overwrite_text(*typed);
    }
    busy_.emplace();
    return password;
}

}  // namespace kalvor
