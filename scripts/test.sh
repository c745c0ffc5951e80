#!/usr/bin/env bash
# Installs what building, the tests and the other checks need, configures, builds (which
# also generates data.dat) and runs the whole test suite.
# Usage: scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
#   e.g. scripts/test.sh build -DTWK_WERROR=ON  (warnings as errors, as CI builds; off
#   unless asked for)
# With TWK_NO_SKIP=1 in the environment a skipped test fails (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

BUILD_DIR=${1:-build}
shift || true
JOBS=${JOBS:-$(nproc)}

# No debug information (it costs a third of the build time); asserts off as in every
# optimised build. Tests and benchmarks are named explicitly: scripts/run.sh leaves them
# out of the same folder.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
  -DTWK_TESTS=ON -DTWK_BENCH=ON -DTWK_WERROR=OFF "$@"
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --output-on-failure --timeout 600
