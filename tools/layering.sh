#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The functional core stays apart from the window: no file under src/core includes a file of
# src/ui or a Qt header, and the vault, at the ground, includes none of the libraries built on it.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r line; do
    echo "core file includes the window or Qt: $line" >&2
    status=1
done < <(git grep -n -E '#include [<"](ui/|Q[A-Za-z]+[>"/])' -- 'src/core/*' || true)
while IFS= read -r line; do
    echo "the vault includes a library above it: $line" >&2
    status=1
done < <(git grep -n -E '#include "core/(app|tools|import)/' -- 'src/core/vault/*' || true)
[ $status -eq 0 ] && echo "layering: the core includes no window code, the vault nothing above it"
exit $status
