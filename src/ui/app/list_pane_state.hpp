// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "core/vault/entry.hpp"
#include "ui/app/bound_text.hpp"

namespace kalvor {

// What the main screen's list pane keeps across rebuilds of that screen (a saved change, a
// language switch): the window holds it for as long as it stands.
struct ListPaneState {
    // The search text. A build of the main screen chooses its record by the text before it, then
    // starts a new, empty one.
    std::unique_ptr<BoundText> search_var;
    // The search's debounce: the list is filtered once typing pauses.
    QTimer search_refresh_job;
    std::string active_category_filter = CATEGORY_ALL;
    // Whether the password check stands in the record list's place; until "Kalvor", an import or
    // a lock.
    bool showing_password_check = false;
    // The one wheel hook the list's widgets share; a child of the window, made at first use.
    QObject* wheel_filter = nullptr;
};

}  // namespace kalvor
