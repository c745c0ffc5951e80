#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-20}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DTWK_FUZZ=ON -DTWK_TESTS=OFF -DTWK_BENCH=OFF
# Only the fuzz targets (and the libraries they read with), not the program and its data.
mapfile -t targets < <(ninja -C "$BUILD_DIR" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p')
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${targets[@]}"

# A failing target's log and reproducer are kept here, outside the removed work folders.
FINDINGS=$BUILD_DIR/fuzz-findings
mkdir -p "$FINDINGS"

status=0
while IFS= read -r target; do
  name=$(basename "$target")
  src_dir=fuzz/$(basename "$(dirname "$target")")
  work=$(mktemp -d)
  corpus=()
  [ -d "$src_dir/corpus" ] && corpus+=("$src_dir/corpus")
  [ -d "$src_dir/corpus-$name" ] && corpus+=("$src_dir/corpus-$name")
  echo "== fuzzing $name for ${SECONDS_PER_TARGET}s"
  if ! "$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 -artifact_prefix="$FINDINGS/$name-" "$work" "${corpus[@]}" \
        > "$work.log" 2>&1; then
    cp "$work.log" "$FINDINGS/$name.log"
    echo "fuzz target $name failed (log and reproducer in $FINDINGS):"; tail -n 40 "$work.log"
    status=1
  else
    grep -E '^#[0-9]+.*DONE' "$work.log" | tail -n 1 || true
  fi
  rm -rf "$work" "$work.log"
done < <(find "$BUILD_DIR/fuzz" -type f -executable -name 'fuzz_*' | sort)
exit $status
