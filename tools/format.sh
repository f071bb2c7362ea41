#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every C++ file tracked by git (src, cli, tests, bench, fuzz) is formatted by .clang-format.
# Usage: tools/format.sh --check   lists the files clang-format would change; exit status 1 when any
#        tools/format.sh --fix     formats them in place (running it twice changes nothing)
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14

case "${1:-}" in
    --check | --fix) mode=$1 ;;
    *)
        echo "usage: $0 --check | --fix" >&2
        exit 2
        ;;
esac
command -v "$format" >/dev/null || { echo "$format is missing: apt-get install clang-format-14" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.c' '*.h')
if [ "$mode" = --fix ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -r "$format" -i --style=file
    exit 0
fi

differ=0
for file in "${files[@]}"; do
    if ! "$format" --style=file "$file" | cmp -s - "$file"; then
        echo "$file"
        differ=1
    fi
done
if [ "$differ" -ne 0 ]; then
    echo "These files are not formatted as .clang-format says; tools/format.sh --fix formats them." >&2
fi
exit $differ
