// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/conflict_merge.hpp"

#include <sys/stat.h>

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <exception>

#include "app/main_window.hpp"
#include "app/styles.hpp"
#include "app/translations.hpp"
#include "vault/fs_errors.hpp"
#include "vault/merge.hpp"
#include "vault/secure.hpp"

namespace kalvor {
namespace {

constexpr int PASSWORD_DIALOG_WIDTH = 480;

}  // namespace

// The window is the QObject parent and so owns this object. The object name is what of() searches
// for; changing it in one place only would create a new instance on each call.
ConflictMerge::ConflictMerge(PasswordManagerApp& app) : QObject(&app), app_(app) {
    setObjectName(QStringLiteral("conflict_merge"));
}

// Returns the window's single instance, creating it on first use. Sharing it matters because
// running_, asked_ and failure_shown_ must last from one merge to the next.
ConflictMerge& ConflictMerge::of(PasswordManagerApp& app) {
    if (auto* own = app.findChild<ConflictMerge*>(QStringLiteral("conflict_merge"), Qt::FindDirectChildrenOnly))
        return *own;
    return *new ConflictMerge(app);
}

void ConflictMerge::merge_now(When when) {
    // The password dialog runs its own event loop, so this method can be called again while a
    // merge is under way. Such a call only leaves a request, and the outer call makes another
    // pass.
    if (running_) {
        again_ = true;
        return;
    }
    // After an unlock, files whose password was asked for earlier may be asked about again.
    if (when == When::AtUnlock) asked_.clear();
    running_ = true;
    do {
        // Cleared before the work, so that a request arriving during this pass is still seen by
        // the loop condition.
        again_ = false;
        if (!app_.is_unlocked || !app_.vault->is_unlocked()) break;
        // What the form shows now, to keep an edit in progress as the follower of the file does.
        std::optional<PasswordEntry> shown;
        if (const PasswordEntry* e =
                app_.selected_entry_id ? app_.vault->find_by_id(*app_.selected_entry_id) : nullptr)
            shown = *e;
        // Read before the merge, because the merge can change the record that the form is compared
        // with.
        const bool form_edited = app_.is_creating_new_entry || app_._form_differs_from_record();

        ConflictMergeResult result;
        try {
            // busy_ covers the merge itself; ask_password releases it while its dialog is open and
            // sets it again before returning.
            busy_.emplace();
            result = merge_conflict_copies(*app_.vault, [this](const std::filesystem::path& file) {
                return ask_password(file);
            });
            busy_.reset();
        } catch (const std::exception& e) {
            busy_.reset();
            // The write of the merged records failed (no space, a busy lock): the copies stay and
            // the next notice tries again.
            if (app_.is_unlocked && !failure_shown_)
                app_.show_error(QString::fromStdString(describe_failure(e)), app_._t("merge_not_done_title"));
            // Repeated failures show no further box until a merge succeeds. The break also drops a
            // request left in again_.
            failure_shown_ = true;
            break;
        }
        if (!result.merged.empty()) failure_shown_ = false;
        if (!app_.is_unlocked) break;  // a lock while a password was asked for
        if (!result.merged.empty()) app_._show_records_anew(shown, form_edited);
        for (const MergeReport& report : result.merged) {
            const auto& c = report.counts;
            QString text = QString::fromStdString(fill_placeholders(
                translate(app_.language_id, "merged_summary"),
                {{"added", static_cast<long long>(c.added)},
                 {"changed", static_cast<long long>(c.changed)},
                 {"deleted", static_cast<long long>(c.deleted)},
                 {"conflicted", static_cast<long long>(c.conflicted)}}));
            // The file name goes in after the counts, so a file called "{added}" keeps its name
            // instead of having it replaced by a number.
            text.replace(QStringLiteral("{file}"), QString::fromStdString(report.file.filename().string()));
            app_.show_info(text, app_._t("merged_title"));
        }
        // The lock state is tested for each file, so a lock that comes between two warnings
        // suppresses the rest.
        for (const UnmergedFile& left : result.left)
            if (left.first_report && app_.is_unlocked)
                app_.show_warning(QString::fromStdString(left.reason), app_._t("merge_not_done_title"));
    } while (again_);
    // The breaks above end up here too; were running_ left set, later calls would return at once.
    running_ = false;
}

std::optional<std::string> ConflictMerge::ask_password(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    // Path, inode, size and modification time in nanoseconds identify one state of the file: 5 s
    // and 7 ns become 5000000007. A rewritten copy normally differs in one of them and is asked
    // about again.
    const auto identity = std::make_tuple(file.string(), static_cast<std::uint64_t>(st.st_ino),
                                          static_cast<std::uint64_t>(st.st_size),
                                          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                              st.st_mtim.tv_nsec);
    // The identity is stored before the dialog opens, so a cancelled question is not repeated for
    // the same state. The lock test comes first, so a locked window does not use the question up.
    if (!app_.is_unlocked || !asked_.insert(identity).second) return std::nullopt;

    busy_.reset();
    // A child of the window marked as its own: a lock closes it, and then nothing is given.
    QPointer<QDialog> dialog = new QDialog(&app_);
    dialog->setProperty("kalvor_dialog", true);
    dialog->setObjectName(QStringLiteral("conflict_password_dialog"));
    dialog->setWindowTitle(app_._t("conflict_password_title"));
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* grid = make_dialog_grid(dialog);
    QString hint_text = app_._t("conflict_password_hint");
    hint_text.replace(QStringLiteral("{file}"), QString::fromStdString(file.filename().string()));
    auto* hint = new QLabel(hint_text);
    hint->setWordWrap(true);
    grid->addWidget(with_space(hint, 0, 0, 0, 12), 0, 0);
    auto* label = new QLabel(app_._t("conflict_password"));
    grid->addWidget(with_space(label, 0, 0, 0, 4, Qt::AlignLeft), 1, 0);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("conflict_password"));
    set_mask_character(field, U'•');
    set_own_font(field, style_font("Segoe UI", 10, false));
    add_internal_padding(field, 3);
    label->setBuddy(field);
    field->setAccessibleName(label->text());
    field->setAccessibleDescription(hint_text);
    grid->addWidget(field, 2, 0);
    auto* cancel = make_button(nullptr, app_._t("cancel"), "Secondary.TButton");
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* merge = make_button(nullptr, app_._t("merge"), "Success.TButton");
    merge->setObjectName(QStringLiteral("merge"));
    merge->setDefault(true);  // Enter in the field answers, Escape cancels
    grid->addWidget(make_button_row(cancel, merge, 18, 12, 3), 3, 0);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(merge, &QPushButton::clicked, dialog, &QDialog::accept);
    fit_dialog_size(dialog, PASSWORD_DIALOG_WIDTH, 0);
    field->setFocus();
    // A lock during exec() can destroy the dialog; the QPointer then becomes null, and field,
    // which is a child of the dialog, must not be touched.
    const bool given = dialog->exec() == QDialog::Accepted;
    std::optional<std::string> password;
    if (dialog) {
        // An empty answer counts as none, as does one accepted when the window is no longer
        // unlocked.
        if (given && !field->text().isEmpty() && app_.is_unlocked) password = field->text().toStdString();
        // deleteLater() waits for the event loop, so the field is emptied now rather than holding
        // the password until then.
        field->clear();
        dialog->deleteLater();
    }
    // Needed on the cancelled path too, since the merge that called this goes on with the next
    // copy.
    busy_.emplace();
    return password;
}

}  // namespace kalvor
