#!/usr/bin/env bash
# Installs what is missing, builds Pinlet and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run

build_dir=${PINLET_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPINLET_BUILD_TESTS=OFF -DPINLET_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel --target pinlet

exec "$build_dir/Pinlet/pinlet" "$@"
