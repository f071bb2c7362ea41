#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's save and search waits (bench/window_save.cpp) under Xvfb, a fresh process and a
# fresh copy of the vault for every run; with a second build's harness the two alternate, run by
# run, so that both meet the same load of the machine.
# Usage: [WAIT_MS=500] bench/window_save.sh HOME-with-a-vault PASSWORD RUNS HARNESS [OTHER-HARNESS]
set -euo pipefail
home=$1 password=$2 runs=$3
shift 3
source "$(dirname "$0")/xvfb.sh"
for run in $(seq "$runs"); do
    for harness in "$@"; do
        rm -rf "$work/home"
        cp -a "$home" "$work/home"
        cat "$work/home"/.zuvozo_dozodiva_rarerud/vault.dat >/dev/null
        printf '%s run %s: ' "$harness" "$run"
        HOME="$work/home" XDG_RUNTIME_DIR="$work" "$harness" "$password" "${WAIT_MS:-500}"
    done
done
