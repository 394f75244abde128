#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Pinlet need.
# Installs only what is missing; safe to run again. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libicu-dev libsqlite3-dev sqlite3 node-llhttp nlohmann-json3-dev libcurl4-openssl-dev
  libbenchmark-dev
  dbus dbus-bin dbus-daemon python3-dbus
  xvfb xauth x11-utils xdotool xclip trayer openbox xcompmgr libxcb1-dev chromium
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
