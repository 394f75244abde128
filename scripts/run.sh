#!/usr/bin/env bash
# Installs what is missing, builds Pinlet and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Pinlet cannot start without a graphical desktop session; say so before installing and building
# for minutes. The application checks again (a DISPLAY may name an X server that is not there).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${WAYLAND_SOCKET:-}" ]; then
  echo "Pinlet needs a graphical desktop session (X11 or Wayland): neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  exit 1
fi

bash scripts/install-deps.sh run

build_dir=${PINLET_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPINLET_BUILD_TESTS=OFF -DPINLET_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel --target pinlet

exec "$build_dir/Pinlet/pinlet" "$@"
