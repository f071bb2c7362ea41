#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package as a user gets it: its control data, its desktop entry, AppStream
# metadata and man pages, its licence, changelog and lintian's verdict, the hardening of its
# programs, and the installed programs run from an unpacked root.
# Usage: check_package.sh KALVOR_DEB
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/deps.sh"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# 1. Control data: the libraries come from dpkg-shlibdeps, what is used at run time without
# linking it is recommended.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$(dpkg-deb -f "$deb" Package)" = kalvor ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section"
for lib in libqt6widgets6 libssl3 libargon2-1 libsimdjson14 libicu72 libzxcvbn0; do
    [[ ", $depends" == *", $lib "* ]] || fail "Depends lacks $lib (from the shared libraries): $depends"
done
for pkg in "${KALVOR_RUNTIME_PACKAGES[@]}"; do
    [[ ", $depends, $recommends," == *", $pkg,"* ]] || fail "$pkg is neither in Depends nor in Recommends"
done

# 2. The files: one desktop entry whose id names the theme icon, valid metadata, a man page.
root=$work/root
dpkg -x "$deb" "$root"
share=$root/usr/share
entries=("$share"/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] || fail "expected one desktop entry: ${entries[*]}"
id=$(basename "${entries[0]}" .desktop)
desktop-file-validate "${entries[0]}" || fail "desktop entry"
grep -qx "Icon=$id" "${entries[0]}" || fail "the desktop entry's icon is not $id"
grep -qx "Exec=kalvor" "${entries[0]}" || fail "the desktop entry does not start kalvor"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "AppStream metadata"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml" \
    || fail "the metadata does not launch $id.desktop"
[ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256 512; do
    png=$share/icons/hicolor/${size}x${size}/apps/$id.png
    [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] || fail "icon $png is not ${size}x${size}"
done
for page in kalvor-cli kalvor; do
    man_warnings=$(MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$man_warnings" ] || fail "man page $page: $man_warnings"
done
MANWIDTH=80 man -l "$share/man/man1/kalvor-cli.1.gz" | grep -q -- "--password-stdin" || fail "kalvor-cli man page text"
MANWIDTH=80 man -l "$share/man/man1/kalvor.1.gz" | grep -q -- "-platform name" || fail "kalvor man page text"

# 3. Distributable: the licence in Debian's machine-readable form, pointing to the common licence
# text, a changelog of this version, and lintian without an error or a warning. Its notes of the
# info and pedantic levels may stay, each named in the README.
doc=$share/doc/kalvor
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$doc/copyright" \
    || fail "the copyright file is not machine-readable"
grep -q '"/usr/share/common-licenses/GPL-3"' "$doc/copyright" || fail "the copyright file does not point to GPL-3"
zcat "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$(dpkg-deb -f "$deb" Version)" ] \
    || fail "the changelog's latest entry is not the package's version"
lintian_report=$(lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1) \
    || fail "lintian: $lintian_report"
for note in $(sed -n 's/^[IP]: kalvor[^:]*: \([^ ]*\).*/\1/p' <<<"$lintian_report" | sort -u); do
    grep -q "\`$note\`" "$here/../../README.md" || fail "lintian's note $note is not named in the README: $lintian_report"
done

# 4. Hardened programs: hardening-check fails on any "no". Debian 12's C start files (Scrt1.o,
# crti.o) carry no CET marker, so no program linked with them can carry one; there the compiled
# code's CET instructions are counted instead: more than in a program built without them.
cet_start_files=$(readelf -n "$(gcc -print-file-name=Scrt1.o)" | grep -c "x86 feature: IBT, SHSTK" || true)
printf 'int main(void) { return 0; }\n' >"$work/plain.c"
gcc -fcf-protection=none -o "$work/plain" "$work/plain.c"
endbr_without=$(objdump -d "$work/plain" | grep -c endbr64 || true)
for program in "$root"/usr/bin/*; do
    if [ "$cet_start_files" -gt 0 ]; then
        report=$(hardening-check "$program") || fail "hardening-check: $report"
    else
        report=$(hardening-check --nocfprotection "$program") || fail "hardening-check: $report"
        endbr=$(objdump -d "$program" | grep -c endbr64 || true)
        [ "$endbr" -gt "$endbr_without" ] || fail "$program has no CET instructions ($endbr endbr64)"
    fi
done

# 5. The installed kalvor-cli with a fresh HOME.
export HOME=$work/home
mkdir -p "$HOME"
cli=$root/usr/bin/kalvor-cli
"$cli" --help | grep -q "kalvor-cli PŘÍKAZ" || fail "kalvor-cli --help"
printf 'heslo balicku\nheslo balicku\n' | "$cli" init --password-stdin >/dev/null || fail "kalvor-cli init"
printf 'heslo balicku\ntajne\n' | "$cli" add --password-stdin --title "Z balíčku" --username jan >/dev/null \
    || fail "kalvor-cli add"
listing=$(printf 'heslo balicku\n' | "$cli" ls --password-stdin) || fail "kalvor-cli ls"
[[ "$listing" == *$'\tZ balíčku\tjan\t'* ]] || fail "kalvor-cli ls shows: $listing"

# 6. The installed window under Xvfb, and where it finds its icon.
# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=:$(tr -dc 0-9 <"$work/display")
unset QT_QPA_PLATFORM

# Starts the installed window, waits until it shows, prints the widths of the images of its X11
# icon (nothing when it has none) and closes it.
window_icon() {
    "$root/usr/bin/kalvor" >"$work/kalvor.log" 2>&1 &
    local pid=$! win=""
    for _ in $(seq 300); do
        win=$(xdotool search --onlyvisible --name "Správce hesel v20" 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.1
    done
    if [ -z "$win" ]; then
        kill $pid 2>/dev/null || true
        cat "$work/kalvor.log" >&2
        echo "FAIL: the installed window did not open" >&2
        exit 1
    fi
    sleep 0.5 # the icon is applied once more 150 ms after the window is built
    xprop -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9]* x' | tr -dc '0-9\n' | sort -nu | xargs
    kill $pid
    wait $pid 2>/dev/null || true
}
# Installed as packaged: the files in /usr/share/kalvor. The ICO wins over the PNG, and Qt hands
# X11 its images up to 128 pixels.
ico_sizes="16 24 32 48 64 128"
[ "$(window_icon)" = "$ico_sizes" ] || fail "the installed window has not its icon from $share/kalvor"
# The files beside the binary, as in a build folder, serve as well.
mv "$share"/kalvor/kalvor_logo.* "$root/usr/bin/"
rmdir "$share/kalvor"
[ "$(window_icon)" = "$ico_sizes" ] || fail "the window did not find its icon files beside its binary"
# Without those files, the icon theme's: the package's icons under the system's hicolor index.
rm "$root"/usr/bin/kalvor_logo.*
themed=$(XDG_DATA_DIRS=$share:/usr/share window_icon)
[ -n "$themed" ] && [ "$themed" != "$ico_sizes" ] || fail "the window did not take its icon from the theme"
# Without either, no icon: the checks above can fail.
[ -z "$(XDG_DATA_DIRS=/nonexistent window_icon)" ] || fail "an icon appeared from nowhere"
echo "package checked: $(basename "$deb")"
