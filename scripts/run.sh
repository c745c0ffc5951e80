#!/usr/bin/env bash
# Installs the dependencies, builds the program and its data (data.dat), and starts the show.
# Extra arguments go to the program, e.g. scripts/run.sh --window --double
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWK_TESTS=OFF -DTWK_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"

cd "$BUILD_DIR"
exec ./tarnwick "$@"
