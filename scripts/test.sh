#!/usr/bin/env bash
# Installs what is missing, builds Pinlet with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

build_dir=${PINLET_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINLET_WARNINGS_AS_ERRORS=ON
cmake --build "$build_dir" --parallel

bash scripts/check-format.sh
bash scripts/check-includes.sh

cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
