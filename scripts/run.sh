#!/usr/bin/env bash
# Installs what building and running the show needs (not the test tools), builds the program
# and its data (data.dat) and starts the show. Extra arguments go to the program, e.g.
#   scripts/run.sh --window --double
#   scripts/run.sh --capture /tmp/frames --seconds 5
# The program runs in the build folder, beside data.dat and readme.txt, so a relative path
# given to it is taken from there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --run

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
# The same configuration as scripts/test.sh, less the tests and benchmarks, so the two share
# a build folder without rebuilding each other's objects.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
  -DTWK_TESTS=OFF -DTWK_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"

cd "$BUILD_DIR"
exec ./tarnwick "$@"
