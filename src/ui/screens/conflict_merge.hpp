// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "ui/app/widgets.hpp"

namespace kalvor {

class PasswordManagerApp;

// The window's side of the conflict copies a sync engine leaves beside the vault file: merged
// into the open vault right after the unlock and whenever the watcher notices the folder change.
// The list then shows the merged records, and a box names each merged file with its counts; a
// copy written under another master password asks for it in a small dialog, once; one that does
// not open is reported once. One per window, a child of it, so that it lives as long as the
// window does and nothing of it has to be reset.
class ConflictMerge : public QObject {
public:
    static ConflictMerge& of(PasswordManagerApp& app);

    enum class When { AtUnlock, FolderChanged };
    // Merges the conflict copies there are now. A notice that comes while a merge is asking for a
    // password is merged right after it.
    void merge_now(When when);

private:
    explicit ConflictMerge(PasswordManagerApp& app);
    std::optional<std::string> ask_password(const std::filesystem::path& file);

    PasswordManagerApp& app_;
    bool running_ = false;
    bool again_ = false;
    // A write of merged records that failed is said once, until a merge succeeds again.
    bool failure_shown_ = false;
    std::optional<BusyCursor> busy_;
    // The copies whose password was asked for since the unlock, as path, inode, size and
    // modification time: the same file is not asked for again; a changed one is.
    std::set<std::tuple<std::string, std::uint64_t, std::uint64_t, std::int64_t>> asked_;
};

}  // namespace kalvor
