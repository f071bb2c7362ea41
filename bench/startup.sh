#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up figures of the real program under Xvfb, measured from outside the process: the time
# from exec to the login window being mapped, and the resident memory with the login screen shown.
# Usage: bench/startup.sh path/to/kalvor [runs]
set -euo pipefail
kalvor=$1 runs=${2:-10}
source "$(dirname "$0")/xvfb.sh"
export HOME=$work/home
mkdir -p "$HOME"
"$kalvor" >/dev/null 2>&1 & pid=$!; sleep 2; kill $pid; wait $pid 2>/dev/null || true  # warm the disk cache
for run in $(seq "$runs"); do
    start=$(date +%s%N)
    "$kalvor" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name "Správce hesel v20" >/dev/null 2>&1; do sleep 0.005; done
    end=$(date +%s%N)
    sleep 0.5
    rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
    echo "run $run: window after $(( (end - start) / 1000000 )) ms, resident $(( rss / 1024 )) MB"
    kill $pid
    wait $pid 2>/dev/null || true
done
