#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file opens with the licence's SPDX line, in its language's comment form: on the
# first line, or on the second after a shebang or an XML declaration. Data, fixtures, fuzz seeds,
# images and documents carry none.
# Usage: tools/spdx.sh --check   lists the files that lack the line; exit status 1 when any does
#        tools/spdx.sh --add     adds the line where it is missing (running it twice changes nothing)
set -euo pipefail
cd "$(dirname "$0")/.."
tag='SPDX-License-Identifier: GPL-3.0-or-later'

case "${1:-}" in
    --check | --add) mode=$1 ;;
    *)
        echo "usage: $0 --check | --add" >&2
        exit 2
        ;;
esac

# The SPDX line of the file's language; nothing for a file that is not source.
spdx_line() {
    local file=$1
    case /$file in
        */data/* | */fixtures/* | */seeds/*) return 0 ;;
    esac
    case $file in
        *.cpp | *.hpp | *.c | *.h) echo "// $tag" ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.desktop.in) echo "# $tag" ;;
        *.[1-8]) echo ".\\\" $tag" ;;
        *.xml.in) echo "<!-- $tag -->" ;;
        *.md | *.txt | *.json | *.csv | *.png | *.ico | *.svg | *.jpg | *.in) ;;
        *) case ${file##*/} in
               .*) ;;  # settings of tools (.gitignore, .clang-format)
               *) if [ "$(head -c 2 "$file")" = "#!" ]; then echo "# $tag"; fi ;;
           esac ;;
    esac
}

missing=0
while IFS= read -r -d '' file; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    line=$(spdx_line "$file")
    [ -n "$line" ] || continue
    # The line goes after a shebang or an XML declaration, which must stay first.
    at=1
    first=$(head -n 1 "$file")
    case $first in '#!'* | '<?xml'*) at=2 ;; esac
    [ "$(sed -n "${at}p" "$file")" = "$line" ] && continue
    if [ "$mode" = --check ]; then
        echo "$file"
        missing=1
    elif [ ! -s "$file" ]; then
        printf '%s\n' "$line" >"$file"
        echo "added: $file"
    else
        # Written in place, so that the file keeps its mode.
        content=$(LINE=$line awk -v at="$at" 'NR == at { print ENVIRON["LINE"] } { print }' "$file"; echo x)
        printf '%s' "${content%x}" >"$file"
        echo "added: $file"
    fi
done < <(git ls-files -z --cached --others --exclude-standard)

if [ "$missing" -ne 0 ]; then
    echo "These files lack the line \"$tag\" at the top; tools/spdx.sh --add adds it." >&2
fi
exit $missing
