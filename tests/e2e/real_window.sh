#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program in a real X server (Xvfb) with xdotool, as a person would.
# Usage: real_window.sh KALVOR KALVOR_CLI BROKEN_ARGON2_SO
set -euo pipefail
kalvor=$1 cli=$2 broken=$3
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"

# A free display number.
display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
export DISPLAY=:$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM
# The window's texts below are Czech: the language a first start takes from a system that speaks
# none of the five.
unset LC_ALL LC_MESSAGES
export LANG=C.UTF-8

fail() { echo "FAIL: $*"; exit 1; }
# Waits for a window and gives it the keyboard focus (there is no window manager to do it).
wait_for_window() {
    for _ in $(seq 100); do
        if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; then
            xdotool windowfocus "$id" 2>/dev/null || true
            return 0
        fi
        sleep 0.1
    done
    fail "no window named '$1'"
}
# Points are given in the main window's own coordinates: it opens centred on the screen.
origin_x=0 origin_y=0
find_origin() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$id")"
    origin_x=$X origin_y=$Y
}
click() { xdotool mousemove $((origin_x + $1)) $((origin_y + $2)) click 1; sleep 0.4; }

# 1. Without working Argon2 the program shows its error box, exits with 1, and creates nothing.
LD_PRELOAD=$broken "$kalvor" >"$work/broken.log" 2>&1 &
pid=$!
wait_for_window "Chybí požadovaná závislost"
sleep 0.5
xdotool key Return
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { kill $pid; fail "the error box did not close"; }
status=0
wait $pid || status=$?
[ "$status" -eq 1 ] || fail "exit status $status after the dependency error, expected 1"
[ ! -e "$HOME/.zuvozo_dozodiva_rarerud" ] || fail "the data directory was created"
grep -q "Aplikaci nelze spustit." "$work/broken.log" || fail "no start-up message"

# 2. Create a vault from the login screen.
"$kalvor" >"$work/kalvor.log" 2>&1 &
pid=$!
wait_for_window "Správce hesel v20"
# Launchers group the window with its desktop entry by the class the entry names.
entry_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../assets/kalvor.desktop.in")
window_class=$(xprop -id "$id" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
[ -n "$entry_class" ] && [ "$window_class" = "$entry_class" ] ||
    fail "window class '$window_class', the desktop entry's StartupWMClass '$entry_class'"
sleep 1
find_origin "Správce hesel v20"
xdotool type --delay 20 "heslo pro e2e"
xdotool key Tab
xdotool type --delay 20 "heslo pro e2e"
xdotool key Return
for _ in $(seq 50); do [ -s "$HOME/.zuvozo_dozodiva_rarerud/vault.dat" ] && break; sleep 0.1; done
size=$(stat -c %s "$HOME/.zuvozo_dozodiva_rarerud/vault.dat")
[ "$size" -eq 196 ] || fail "new vault is $size bytes"
# The colour shown where the main screen's sidebar stands.
sidebar_colour() {
    import -window root "$work/screen.png"
    local hex
    hex=$(convert "$work/screen.png" -format "%[hex:p{$((origin_x + 100)),$((origin_y + 400))}]" info:)
    echo "${hex:0:6}"
}
# Waits until the sidebar's area shows (or, with "not", stops showing) the scheme's panel_low
# colour (petroleum): the main screen stands, or has gone.
wait_for_main_screen() {
    local want=${1:-} colour=""
    for _ in $(seq 50); do
        colour=$(sidebar_colour)
        if [ "$want" = not ]; then [ "$colour" != "113A40" ] && return 0; else [ "$colour" = "113A40" ] && return 0; fi
        sleep 0.1
    done
    if [ "$want" = not ]; then fail "the main screen is still shown after the lock"; fi
    fail "the sidebar's area shows #$colour, not the main screen's #113a40"
}
wait_for_main_screen

# 3. Add a record through the detail panel, then confirm the box with Enter.
click 125 107      # + Nový záznam
click 960 163      # NÁZEV
xdotool type --delay 20 "E2E Banka"
click 800 417      # HESLO
xdotool type --delay 20 "tajne-heslo-42"
click 1145 731     # Uložit
wait_for_window "Hotovo"
xdotool key Return # the information box
listing=$(printf 'heslo pro e2e\n' | "$cli" ls --password-stdin) || fail "kalvor-cli could not read the vault"
echo "$listing" | grep -q "E2E Banka" || fail "the record typed in the window is not in the vault: $listing"

# 4. Lock from the sidebar and unlock again with Enter: the login screen replaces the main screen,
#    and the main screen stands again after the unlock.
click 125 723      # Uzamknout
wait_for_main_screen not
xdotool type --delay 20 "heslo pro e2e"
xdotool key Return
wait_for_main_screen
sleep 0.5
# 5. An edit is not dropped without a question: "+ Nový záznam" asks, Escape answers no, and the
#    edit is still in the form to be saved.
click 960 163      # NÁZEV of the record shown
xdotool key End
xdotool type --delay 20 " 2"
click 125 107      # + Nový záznam
xdotool key Escape # "Zahodit neuložené změny?" no
sleep 0.4
click 1145 731     # Uložit změny
sleep 1
xdotool key Return # the information box
sleep 0.5
listing=$(printf 'heslo pro e2e\n' | "$cli" ls --password-stdin) || fail "kalvor-cli could not read the vault"
echo "$listing" | grep -q "E2E Banka 2" || fail "the edit kept after the question was not saved: $listing"
backups=$(printf 'heslo pro e2e\n' | "$cli" backups --password-stdin) || fail "kalvor-cli could not list the backups"
[ "$(echo "$backups" | grep -c '^vault-')" -eq 2 ] || fail "expected two backups (the empty vault, E2E Banka): $backups"

# 6. The keyboard alone: lock, a second record added meanwhile, unlock, search, Down into the list
#    (the detail panel follows), Ctrl+C, and the password is on the clipboard.
xdotool key ctrl+l
wait_for_main_screen not
printf 'heslo pro e2e\ndruhe-heslo-7\n' | "$cli" add --password-stdin --title "Druhý záznam" >/dev/null \
    || fail "kalvor-cli could not add a record"
xdotool type --delay 20 "heslo pro e2e"
xdotool key Return
wait_for_main_screen
sleep 0.3
xdotool key ctrl+f
xdotool type --delay 20 "druh"
xdotool key Down
sleep 0.3
xdotool key ctrl+c
sleep 0.5
copied=$(xclip -o -selection clipboard 2>/dev/null) || fail "nothing on the clipboard after Ctrl+C"
[ "$copied" = "druhe-heslo-7" ] || fail "Ctrl+C put '$copied' on the clipboard, not the found record's password"
xdotool key Return # the information box
sleep 0.3
[ -z "${KALVOR_E2E_SCREENSHOT:-}" ] || import -window root "$KALVOR_E2E_SCREENSHOT"
kill -0 $pid 2>/dev/null || fail "the program ended"
kill $pid
wait $pid 2>/dev/null || true
echo "1 passed, 0 failed"
