# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by ./run and ./test: installs the Debian packages that are missing.
# Usage: kalvor_install_packages pkg...
kalvor_install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get -o DPkg::Lock::Timeout=900 update -qq
        apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Kalvor needs these Debian packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

KALVOR_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config ccache libssl-dev libargon2-dev libsimdjson-dev
    libicu-dev qt6-base-dev libgl-dev librsvg2-bin libzxcvbn-dev)

# What the window uses at run time without linking it: Qt's own translations and the fonts its
# look is made for (Qt's X11 platform plugin comes with libqt6gui6). The Debian package
# recommends each of them; its dependencies proper come from dpkg-shlibdeps, and the package check
# holds this list and the package's together.
KALVOR_RUNTIME_PACKAGES=(qt6-translations-l10n fonts-noto-core fonts-inconsolata qt6-wayland wl-clipboard)

kalvor_use_ccache() {
    # The cache lives outside the clone so that a fresh clone on the same machine rebuilds in seconds.
    local dir=/var/cache/kalvor-ccache
    if mkdir -p "$dir" 2>/dev/null && [ -w "$dir" ]; then
        export CCACHE_DIR="$dir"
    fi
}
