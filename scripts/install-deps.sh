#!/usr/bin/env bash
# Installs the Debian 12 packages that Pinlet needs. Installs only what is missing; safe to run
# again. Needs root (or sudo).
#
#   install-deps.sh run    what building and running Pinlet need
#   install-deps.sh test   that, and what its tests and benchmarks need (the default)
set -euo pipefail

set_name=${1:-test}

# Building and running: the compiler and build tools, the libraries Pinlet links, the X11 and
# Wayland platform plugins, xdg-open, through which web pages and folders open, and the Wayland
# clipboard-manager protocol (data-control) through which a code copied from a notification
# reaches the clipboard on Wayland: Debian 12 ships its XML only with the Rust crate
# wayland-protocols (source files, no Rust toolchain), and wayland-scanner makes C of it.
run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-wayland libgl-dev
  libicu-dev libsqlite3-dev node-llhttp nlohmann-json3-dev libcurl4-openssl-dev libxcb1-dev libwayland-dev
  libwayland-bin librust-wayland-protocols-dev xdg-utils
)

# The tests and benchmarks: a private D-Bus bus, an X server with a window manager and a tray, a
# headless Wayland compositor with a bar, the tools that click and read and write the clipboard,
# Chromium for the browser bridge, and ip for the network namespace bench/idle-cost.sh runs in.
test_packages=(
  git clang clang-format libbenchmark-dev sqlite3 iproute2
  dbus dbus-bin dbus-daemon python3-dbus
  xvfb xauth x11-utils xdotool xclip trayer openbox xcompmgr
  sway waybar grim wl-clipboard
  chromium
  fonts-dejavu-core
)

case "$set_name" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
*)
  echo "usage: $0 [run|test]" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  # sudo resets the environment, so the front end is set inside the command it runs: a package
  # that asks a question must not stop the install.
  as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
