#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real window on an X server with a window manager (Xvfb and openbox), on a 1366 x 768 laptop
# screen and on a 1920 x 1080 screen at twice the scale: it fits the work area and every button
# lies on the screen. KALVOR_SCREENSHOT_DIR: where the screenshots go (none by default).
# Usage: window_fits.sh KALVOR_TESTS_UI
set -euo pipefail
tests=$1
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM

run_on() {  # WIDTHxHEIGHT SCALE
    # -displayfd picks a free display and says which.
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    local xvfb=$!
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$work/display")
    : >"$work/display"
    openbox >"$work/openbox.log" 2>&1 &
    local wm=$!
    for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
    local status=0 shots=""
    if [ -n "${KALVOR_SCREENSHOT_DIR:-}" ]; then shots=$KALVOR_SCREENSHOT_DIR/$1-scale$2; mkdir -p "$shots"; fi
    echo "screen $1 at scale $2"
    KALVOR_REAL_SCREEN=1 KALVOR_SCREENSHOT_DIR=$shots QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$2 \
        "$tests" --gtest_filter='RealScreen.*' || status=$?
    kill $wm $xvfb 2>/dev/null || true
    wait $wm $xvfb 2>/dev/null || true
    return $status
}

status=0
run_on 1366x768 1 || status=1
run_on 1920x1080 2 || status=1
exit $status
