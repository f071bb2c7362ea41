#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The unlock a user of a large vault waits for in the real program under Xvfb, measured from
# outside the process: from Enter on the login screen to the main screen drawn (its sidebar's
# colour seen on the screen, looked at about every 40 ms), then the process's peak and
# resident memory. Each run is a fresh process, as a user's first unlock is.
# Usage: bench/window_unlock.sh path/to/kalvor HOME-with-a-vault PASSWORD [runs]
set -euo pipefail
kalvor=$1 home=$2 password=$3 runs=${4:-3}
source "$(dirname "$0")/xvfb.sh"
export HOME=$home
# One pixel of the sidebar's area as ImageMagick's text, in about 40 ms.
sidebar_pixel() { import -window root -crop 1x1+100+400 -depth 8 txt:- 2>/dev/null | tail -1; }
cat "$HOME"/.zuvozo_dozodiva_rarerud/vault.dat >/dev/null  # the file in the page cache, as after any earlier use
for run in $(seq "$runs"); do
    "$kalvor" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name "Správce hesel v20" >/dev/null 2>&1; do sleep 0.05; done
    sleep 1
    xdotool type --delay 10 "$password"
    start=$(date +%s%N)
    xdotool key Return
    for _ in $(seq 500); do [[ "$(sidebar_pixel)" == *"#113A40"* ]] && break; done
    end=$(date +%s%N)
    sleep 1
    peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status) rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
    echo "run $run: Enter to the main screen $(( (end - start) / 1000000 )) ms, peak $(( peak / 1024 )) MB, resident $(( rss / 1024 )) MB"
    kill $pid
    wait $pid 2>/dev/null || true
done
