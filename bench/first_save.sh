#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The save a user waits for (first_save.cpp: the first save after an unlock in a fresh process,
# fsync included, then nine more, an import, and the save's floor measured in the same process),
# each run on a fresh copy of the vault in HOME. Runs alternate between the given programs, so that
# a busy machine or disk weighs on both alike; the medians of each program follow.
# Usage: bench/first_save.sh HOME-with-a-vault PASSWORD RUNS kalvor_bench_first_save...
set -euo pipefail
home=$1 password=$2 runs=$3
shift 3
work=$(mktemp -d /var/tmp/kalvor-first-save-XXXXXX)
trap 'rm -rf "$work"' EXIT
for run in $(seq "$runs"); do
    for program in "$@"; do
        rm -rf "$work/home" && cp -a "$home" "$work/home" && sync
        line=$(HOME=$work/home "$program" "$password" | tail -1)
        echo "$program run $run: $line load=$(cut -d' ' -f1 /proc/loadavg)"
    done
done | tee "$work/runs"
python3 "$(dirname "$0")/medians.py" <"$work/runs"
