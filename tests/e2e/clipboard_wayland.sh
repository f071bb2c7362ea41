#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real window under a headless GNOME compositor (mutter), which lets only the focused program
# change the clipboard: a password copied in Kalvor is cleared after 20 seconds while another
# window has the focus, through wl-clipboard; without wl-copy, the moment Kalvor has the focus
# The two runs take a compositor each, side by side. Exit status 77: skipped (said why).
# Usage: clipboard_wayland.sh KALVOR KALVOR_CLI
set -euo pipefail
kalvor=$1 cli=$2
here=$(cd "$(dirname "$0")" && pwd)
master="heslo pro schranku"
secret="tajne-heslo-42"

skip() { echo "SKIPPED: $*"; exit 77; }
for program in mutter dbus-run-session wl-copy wl-paste python3 setsid; do
    command -v "$program" >/dev/null || skip "$program is not installed"
done
env PATH=/usr/bin:/bin python3 -c "from gi.repository import Gio" 2>/dev/null || skip "python3-gi is not installed"
qt_plugins=$(dirname "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' -print -quit)")
[ "$qt_plugins" != . ] || skip "Qt's Wayland platform (qt6-wayland) is not installed"

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
# Each run ends the process groups it started (compositor, windows) when it ends.
groups_to_end=()
end_groups() {
    for group in "${groups_to_end[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
    sleep 0.2
    for group in "${groups_to_end[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
}

# The compositor refuses root: then everything runs as nobody, with homes of its own.
if [ "$(id -u)" -eq 0 ]; then
    user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${user[@]}" test -x "$kalvor" || skip "the user nobody cannot run $kalvor"
else
    user=()
fi

# One compositor with its own runtime folder, session bus and home; `$1` names the run.
# Sets run_env, the environment of the programs of that run.
start_compositor() {
    local run=$work/$1
    mkdir -p "$run/home" "$run/home2" "$run/runtime" "$run/bin"
    chmod 700 "$run/runtime"
    [ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$run"
    run_env=(HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" WAYLAND_DISPLAY=kalvor-test
             PATH=/usr/bin:/bin LANG=C.UTF-8)
    setsid "${user[@]}" env -i "${run_env[@]}" dbus-run-session -- sh -c \
        'echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus.new" && mv "$XDG_RUNTIME_DIR/bus.new" "$XDG_RUNTIME_DIR/bus"
         exec mutter --wayland --headless --no-x11 --virtual-monitor 1600x1000 --wayland-display=kalvor-test' \
        >"$run/mutter.log" 2>&1 &
    groups_to_end+=($!)
    for _ in $(seq 100); do
        [ -S "$run/runtime/kalvor-test" ] && [ -s "$run/runtime/bus" ] && break
        sleep 0.1
    done
    [ -S "$run/runtime/kalvor-test" ] || { cat "$run/mutter.log"; skip "mutter did not start"; }
    run_env+=(DBUS_SESSION_BUS_ADDRESS="$(cat "$run/runtime/bus")")
}

# The run `$1`: Kalvor with PATH `$2`; `$3` says what clears the clipboard (wl-copy, focus).
clipboard_run() (
    name=$1 kalvor_path=$2 cleared_by=$3 run=$work/$1
    trap end_groups EXIT
    start_compositor "$name"
    as_user() { "${user[@]}" env -i "${run_env[@]}" "$@"; }
    fail() { echo "FAIL ($name): $*"; exit 1; }
    clipboard() { timeout 5 "${user[@]}" env -i "${run_env[@]}" wl-paste --no-newline "$@" 2>/dev/null || true; }
    # Up to 15 s: under a loaded machine the compositor and the window take their time.
    until_empty() { for _ in $(seq 60); do [ -z "$(clipboard "$@")" ] && return; sleep 0.25; done; }
    printf '%s\n%s\n' "$master" "$master" | as_user "$cli" init --password-stdin >/dev/null || fail "kalvor-cli init"
    printf '%s\n%s\n' "$master" "$secret" | as_user "$cli" add --password-stdin --title "Banka" >/dev/null \
        || fail "kalvor-cli add"

    coproc KEYS { as_user python3 "$here/mutter_keys.py" 2>"$run/keys.log"; }
    press() {  # waits until the compositor has them
        echo "$*" >&"${KEYS[1]}"
        local answer
        read -r -t 10 answer <&"${KEYS[0]}" && [ "$answer" = ok ] || { cat "$run/keys.log"; fail "no keyboard"; }
    }
    press keys shift

    # The protocol's log says when the window has the keyboard.
    setsid "${user[@]}" env -i "${run_env[@]}" PATH="$kalvor_path" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
        "$kalvor" >"$run/kalvor.log" 2>&1 &
    pid=$!
    groups_to_end+=($pid)
    for _ in $(seq 100); do grep -qs 'wl_keyboard@[0-9]*\.enter' "$run/kalvor.log" && break; sleep 0.1; done
    grep -q 'wl_keyboard@[0-9]*\.enter' "$run/kalvor.log" || fail "the window did not get the keyboard"
    press type "$master"
    press keys Return
    # Ctrl+C copies the shown record's password through the copy path once the main screen stands.
    for _ in $(seq 20); do
        press keys ctrl+c
        sleep 0.3
        [ "$(clipboard)" = "$secret" ] && break
    done
    copied_at=$SECONDS
    [ "$(clipboard)" = "$secret" ] || fail "Ctrl+C put '$(clipboard)' on the clipboard"
    press keys Return  # the information box

    # Another window takes the focus, as the browser the password is pasted into.
    setsid "${user[@]}" env -i "${run_env[@]}" HOME="$run/home2" QT_QPA_PLATFORM=wayland "$kalvor" \
        >"$run/other.log" 2>&1 &
    other=$!
    groups_to_end+=($other)
    while [ $((SECONDS - copied_at)) -lt 22 ]; do sleep 0.5; done
    if [ "$cleared_by" = wl-copy ]; then
        [ -z "$(clipboard)" ] || fail "without the focus, the clipboard still holds '$(clipboard)' 22 s after the copy"
    else
        [ "$(clipboard)" = "$secret" ] || fail "without wl-copy nor the focus the clipboard was changed to '$(clipboard)'"
    fi
    # The other window closes: the focus is Kalvor's again.
    kill -TERM -- "-$other"
    wait "$other" 2>/dev/null || true
    until_empty
    [ -z "$(clipboard)" ] || fail "with the focus back, the clipboard still holds '$(clipboard)'"

    # (The lock's clearing of a record's password on the primary selection is tested under Xvfb:
    # here, after wl-copy's moment of focus, mutter now and then hands the next keys to no window.)
    kill -0 "$pid" 2>/dev/null || fail "Kalvor ended: $(cat "$run/kalvor.log")"
    echo "passed ($name)"
)

# Kalvor finds wl-clipboard in its PATH in the one run and not in the other.
clipboard_run with-wl-copy /usr/bin:/bin wl-copy >"$work/with.out" 2>&1 &
with=$!
clipboard_run without-wl-copy /nonexistent focus >"$work/without.out" 2>&1 &
without=$!
with_status=0 without_status=0
wait $with || with_status=$?
wait $without || without_status=$?
cat "$work/with.out" "$work/without.out"
[ $with_status -ne 77 ] && [ $without_status -ne 77 ] || exit 77
[ $with_status -eq 0 ] && [ $without_status -eq 0 ] || exit 1
echo "1 passed, 0 failed"
