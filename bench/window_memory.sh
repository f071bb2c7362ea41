#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's memory through an unlock, ten saves, a search and an import (window_memory.cpp), in
# the real window under Xvfb, each run a fresh process on a fresh copy of the vault in HOME (the
# saves and the import change it). Runs alternate between the given programs, so that a busy
# machine weighs on both alike; the medians of each program follow.
# Usage: bench/window_memory.sh HOME-with-a-vault PASSWORD RUNS kalvor_bench_window_memory...
set -euo pipefail
home=$1 password=$2 runs=$3
shift 3
source "$(dirname "$0")/xvfb.sh"
for run in $(seq "$runs"); do
    for program in "$@"; do
        rm -rf "$work/home" && cp -a "$home" "$work/home"
        line=$(HOME=$work/home "$program" "$password" 2>/dev/null | tail -1)
        echo "$program run $run: $line load=$(cut -d' ' -f1 /proc/loadavg)"
    done
done | tee "$work/runs"
python3 "$(dirname "$0")/medians.py" <"$work/runs"
