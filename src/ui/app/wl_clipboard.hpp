// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

namespace kalvor::wl_clipboard {

// wl-clipboard's programs (wl-paste, wl-copy) reach the clipboard of a Wayland compositor without
// the program's own window having the focus: each takes it for a moment of its own. They run from
// their absolute path found in PATH, with an argument list and no shell, for at most two seconds;
// no text is ever given to them on a command line.

// True under Qt's Wayland platform.
bool is_wayland_session();
// True when wl-copy can be run.
bool can_clear();
// The clipboard's (or with `primary` the primary selection's) text; the empty text when nothing
// is copied; nullopt when wl-paste is missing or failed.
std::optional<QString> read(bool primary);
// Empties it with `wl-copy --clear` (`--primary` too); true when wl-copy did so.
bool clear(bool primary);

}  // namespace kalvor::wl_clipboard
