#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the player and its tests need, only when one is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libfuzzer-14-dev pkg-config
    qt6-base-dev
    libcdio-dev libcdio-utils cd-paranoia strace
    libcue-dev libsndfile1-dev
    libpulse-dev pulseaudio pulseaudio-utils
    libdiscid-dev libcurl4-openssl-dev openssl qt6-translations-l10n
    dbus dbus-bin playerctl desktop-file-utils appstream dpkg-dev lintian file locales man-db
    fonts-liberation
    xvfb xauth x11-apps x11-utils xdotool imagemagick sox xdg-utils libglib2.0-bin openbox
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    libxcb-damage0-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}; run this script as root to install them." >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
