#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A shown password in the real window under Xvfb, driven with xdotool: selecting it leaves the
# primary selection alone, Ctrl+C copies it for 20 seconds, and a lock and the exit take it (and a
# record's password put there by another program) off the clipboard and the primary selection.
# Usage: clipboard_x11.sh KALVOR KALVOR_CLI CLOSE_WINDOW
set -euo pipefail
kalvor=$1 cli=$2 close_window=$3
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; pkill -P $$ xclip 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
master="heslo pro schranku"
secret="tajne-heslo-42"

# The server picks a free display itself and says which.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM
# The texts below are Czech: the language a first start takes from a system that speaks none of the five.
unset LC_ALL LC_MESSAGES
export LANG=C.UTF-8

fail() { echo "FAIL: $*" >&2; [ -z "${KALVOR_E2E_SCREENSHOT:-}" ] || import -window root "$KALVOR_E2E_SCREENSHOT"; exit 1; }
wait_for_window() {
    for _ in $(seq 100); do
        if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; then
            xdotool windowfocus "$id" 2>/dev/null || true
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    fail "no window named '$1'"
}
# Points are given in the main window's own coordinates: it opens centred on the screen.
origin_x=0 origin_y=0
find_origin() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    origin_x=$X origin_y=$Y
}
at() { echo $((origin_x + $1)) $((origin_y + $2)); }
# What a selection holds; empty when nobody holds it.
selection() { timeout 5 xclip -o -selection "$1" 2>/dev/null || true; }
# Another program's text on a selection (xclip keeps serving it in the background).
offer() { printf '%s' "$2" | xclip -i -selection "$1" -quiet >/dev/null 2>&1 & sleep 0.3; }
sidebar_colour() {
    import -window root "$work/screen.png"
    local hex
    hex=$(convert "$work/screen.png" -format "%[hex:p{$((origin_x + 100)),$((origin_y + 400))}]" info:)
    echo "${hex:0:6}"
}
wait_for_screen() {  # "main" or "login"
    for _ in $(seq 50); do
        if [ "$1" = main ]; then [ "$(sidebar_colour)" = "113A40" ] && return 0
        else [ "$(sidebar_colour)" != "113A40" ] && return 0; fi
        sleep 0.1
    done
    fail "the $1 screen did not come"
}
unlock() {
    xdotool type --delay 20 "$master"
    xdotool key Return
    wait_for_screen main
    sleep 0.3
}
# The information box after a copy, closed with Enter.
close_copied_box() {
    wait_for_window "Zkopírováno" >/dev/null
    xdotool key Return
    sleep 0.3
}

printf '%s\n%s\n' "$master" "$master" | "$cli" init --password-stdin >/dev/null || fail "kalvor-cli init"
printf '%s\n%s\n' "$master" "$secret" | "$cli" add --password-stdin --title "Banka" >/dev/null \
    || fail "kalvor-cli add"

"$kalvor" >"$work/kalvor.log" 2>&1 &
pid=$!
window=$(wait_for_window "Správce hesel v20")
sleep 1
find_origin "$window"
unlock

# 1. Shown ("Ukázat" is the button after the field), selected with the keys and with the mouse:
#    the primary selection keeps what another program put there.
offer primary "puvodni vyber"
xdotool mousemove $(at 800 417) click 1
sleep 0.2
xdotool key Tab space shift+Tab End shift+Home
sleep 0.3
[ "$(selection primary)" = "puvodni vyber" ] || fail "selecting the shown password with the keys set PRIMARY to '$(selection primary)'"
xdotool mousemove $(at 700 417) mousedown 1 mousemove $(at 760 417) sleep 0.1 mousemove $(at 1000 417) sleep 0.1 mouseup 1
sleep 0.3
[ "$(selection primary)" = "puvodni vyber" ] || fail "selecting the shown password with the mouse set PRIMARY to '$(selection primary)'"

# 2. Ctrl+C on the selection: the copy path (the box, the secret hint), cleared after 20 seconds.
xdotool key End shift+Home ctrl+c
copied_at=$SECONDS
close_copied_box
[ "$(selection clipboard)" = "$secret" ] || fail "Ctrl+C in the shown field put '$(selection clipboard)' on the clipboard"
timeout 5 xclip -o -selection clipboard -t TARGETS | grep -qx "x-kde-passwordManagerHint" \
    || fail "the copy is not marked secret for clipboard managers"
[ "$(selection primary)" = "puvodni vyber" ] || fail "Ctrl+C changed PRIMARY"
while [ -n "$(selection clipboard)" ] && [ $((SECONDS - copied_at)) -lt 30 ]; do sleep 0.5; done
[ -z "$(selection clipboard)" ] || fail "the clipboard still holds the password 30 s after the copy"
[ $((SECONDS - copied_at)) -ge 15 ] || fail "the clipboard was emptied after $((SECONDS - copied_at)) s, not 20"

# 3. A lock (Ctrl+L) empties the clipboard holding the copy and the primary selection holding a
#    record's password another program put there.
xdotool mousemove $(at 800 417) click 1 key End shift+Home ctrl+c
close_copied_box
[ "$(selection clipboard)" = "$secret" ] || fail "the second copy is not on the clipboard"
offer primary "$secret"
xdotool key ctrl+l
wait_for_screen login
sleep 0.3
[ -z "$(selection clipboard)" ] || fail "the lock left '$(selection clipboard)' on the clipboard"
[ -z "$(selection primary)" ] || fail "the lock left '$(selection primary)' on PRIMARY"

# 4. The exit (the window closed as a window manager closes it) empties the clipboard holding the
#    copy; another program's text on the primary selection stays.
unlock
xdotool mousemove $(at 430 240) click 1  # the record in the list
sleep 0.3
xdotool key ctrl+c  # its password, by the window's shortcut
close_copied_box
[ "$(selection clipboard)" = "$secret" ] || fail "the third copy is not on the clipboard"
offer primary "cizi text"
"$close_window" "$window"
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "the window did not close"
wait $pid || fail "the program ended with status $?"
[ -z "$(selection clipboard)" ] || fail "the exit left '$(selection clipboard)' on the clipboard"
[ "$(selection primary)" = "cizi text" ] || fail "the exit took another program's text off PRIMARY"
echo "1 passed, 0 failed"
