# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that measure the real program: a work directory removed at exit, and a
# fresh Xvfb on the first free display from :120 (stopped at exit), used as DISPLAY.
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
display=120
while [ -e /tmp/.X11-unix/X$display ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=:$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM
