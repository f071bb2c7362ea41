#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy, with the checks of .clang-tidy, on the C++ source files of src, cli, tests, bench
# and fuzz, in parallel; any finding is an error. Each file is compiled as its build compiles it, so
# the build must have run first: build/test (./test's build) for everything but the fuzz targets,
# build/fuzz for them. Our headers are checked through the files that include them.
# The whole tree takes about 23 CPU minutes (Qt's headers, parsed once per file), over a minute and
# a half even on 15 idle cores, so by default only what changed is checked: the files that differ
# from where the branch left main (or from the previous commit, on main itself), uncommitted ones
# included, and every file that includes a changed header. A change to .clang-tidy or to this script
# checks the whole tree.
# Usage: tools/tidy.sh           what changed
#        tools/tidy.sh --all     the whole tree
#        tools/tidy.sh FILE...   the files given
# KALVOR_TIDY_JOBS sets how many run at a time (default: every core); KALVOR_TIDY_BASE, a commit to
# count the changes from.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tidy=clang-tidy-14
jobs=${KALVOR_TIDY_JOBS:-$(nproc)}

command -v "$tidy" >/dev/null || { echo "$tidy is missing: apt-get install clang-tidy-14" >&2; exit 2; }

# The files each build compiles, from its compile_commands.json (CMake writes one "file" a line).
compiled_by() {
    [ -f "$1/compile_commands.json" ] || return 0
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json"
}
[ -f build/test/compile_commands.json ] || {
    echo "build/test/compile_commands.json is missing: build build/test first (./test does)" >&2
    exit 2
}
declare -A build_of=()
for dir in build/fuzz build/test; do  # build/test last: it wins for the files both compile
    while IFS= read -r file; do build_of[$file]=$dir; done < <(compiled_by "$dir")
done

sources=('src/*.cpp' 'src/*.c' 'cli/*.cpp' 'tests/*.cpp' 'tests/*.c' 'bench/*.cpp' 'fuzz/*.cpp')
headers=('src/*.hpp' 'src/*.h' 'cli/*.hpp' 'tests/*.hpp' 'tests/*.h' 'bench/*.hpp' 'fuzz/*.hpp')

# The commit the changes are counted from: where HEAD left main, or HEAD's parent when HEAD is on
# main; nothing when there is no such commit (a shallow clone), which checks the whole tree.
changed_since() {
    local base=${KALVOR_TIDY_BASE:-}
    local main
    if [ -n "$base" ]; then git rev-parse --verify "$base^{commit}"; return; fi
    for main in origin/main main; do
        base=$(git merge-base HEAD "$main" 2>/dev/null) && break
    done
    if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
        base=$(git rev-parse -q --verify HEAD~1 2>/dev/null) || base=""
    fi
    echo "$base"
}

# The changed files to check, with every file that includes a changed header (and so on through
# headers that include it).
changed_files() {
    local base=$1
    local -A seen=()
    local queue=() file name
    while IFS= read -r file; do
        [ -f "$file" ] && queue+=("$file")
    done < <({ git diff --name-only "$base" -- "${sources[@]}" "${headers[@]}"
               git ls-files --others --exclude-standard -- "${sources[@]}" "${headers[@]}"; } | sort -u)
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        [ -z "${seen[$file]:-}" ] || continue
        seen[$file]=1
        case $file in
            *.hpp | *.h)
                name=${file##*/}
                while IFS= read -r includer; do queue+=("$includer"); done < <(
                    git grep -l -E "^#include [\"<]([^\">]*/)?${name//./\\.}[\">]" -- "${sources[@]}" "${headers[@]}" || true)
                ;;
            *) echo "$file" ;;
        esac
    done
}

case "${1:-}" in
    --all) files=() ;;
    "") files=() ;;
    *) files=("$@") ;;
esac
if [ "${1:-}" = "" ]; then
    base=$(changed_since)
    if [ -z "$base" ] || ! git diff --quiet "$base" -- .clang-tidy tools/tidy.sh; then
        echo "tidy: the checks changed (or no base commit): the whole tree"
        set -- --all
    else
        mapfile -t files < <(changed_files "$base")
        echo "tidy: ${#files[@]} files changed since $(git rev-parse --short "$base") or include a changed header"
        [ ${#files[@]} -gt 0 ] || exit 0
    fi
fi
if [ "${1:-}" = --all ]; then
    mapfile -t files < <(git ls-files -- "${sources[@]}")
fi

jobs_list=()
for file in "${files[@]}"; do
    dir=${build_of[$root/$file]:-${build_of[$file]:-}}
    if [ -z "$dir" ]; then
        # The fuzz targets build only in build/fuzz, which needs clang; anything else is an error.
        case $file in
            fuzz/*) echo "tidy: skipped $file (build/fuzz not built)" >&2; continue ;;
            *) echo "tidy: $file is compiled by no build; add it to one or rebuild build/test" >&2; exit 2 ;;
        esac
    fi
    jobs_list+=("$dir" "$file")
done

started=$SECONDS
status=0
# Each file's report is printed whole, and only when it has a finding.
printf '%s\0' "${jobs_list[@]}" | xargs -0 -n 2 -P "$jobs" sh -c '
    out=$('"$tidy"' --quiet -p "$1" "$2" 2>&1) && exit 0
    printf "%s\n" "$out" | grep -v "warnings\{0,1\} generated\.$"
    exit 1' tidy || status=1
count=$((${#jobs_list[@]} / 2))
if [ "$status" -eq 0 ]; then
    echo "clang-tidy: $count files, no finding ($((SECONDS - started)) s)"
else
    echo "clang-tidy: findings above ($count files checked, $((SECONDS - started)) s); see .clang-tidy for the checks" >&2
fi
exit $status
