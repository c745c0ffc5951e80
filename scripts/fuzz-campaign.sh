#!/usr/bin/env bash
# A long fuzz campaign (not part of CI): builds the libFuzzer targets like fuzz.sh, seeds
# each target with the files of the generated pack that its reader takes (plus the
# target's own corpus), runs every target to RUNS inputs and prints a table of inputs
# reached, inputs per second and findings. Reproducers of findings are kept.
# Usage: scripts/fuzz-campaign.sh [RUNS] (default 10000000)
# Environment: PACK (default build/data.dat; the normal build makes it), FUZZ_BUILD_DIR
# (default build-fuzz), CAMPAIGN_DIR (default build-fuzz/campaign), PARALLEL (targets at
# a time, default 4), MAX_SECONDS (a time limit per target, default none), MAX_LEN (the
# longest input, default 65536: longer seeds are cut there), TARGETS (names of the
# targets to run, separated by spaces; default all).
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-10000000}
PACK=${PACK:-build/data.dat}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
OUT=${CAMPAIGN_DIR:-$BUILD_DIR/campaign}
PARALLEL=${PARALLEL:-4}
MAX_SECONDS=${MAX_SECONDS:-0}
MAX_LEN=${MAX_LEN:-65536}
TARGETS=${TARGETS:-}

if [ ! -f "$PACK" ]; then
  echo "no pack at $PACK: build the project first (cmake --build build)" >&2
  exit 2
fi
TWKPACK=$(find build -name twkpack -type f -executable | head -n 1)
if [ -z "$TWKPACK" ]; then
  echo "twkpack is not built: build the project first (cmake --build build)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DTWK_FUZZ=ON -DTWK_TESTS=OFF -DTWK_BENCH=OFF > /dev/null
mapfile -t targets < <(ninja -C "$BUILD_DIR" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p')
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${targets[@]}" > /dev/null

# The pack's entries, once.
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)  # absolute: the seeding steps change folders
entries=$OUT/entries
rm -rf "$entries"
"$TWKPACK" extract "$PACK" "$entries" > /dev/null

# seed TARGET DIR: copies the entries the target's reader takes into DIR.
seed() {
  local target=$1 dir=$2
  mkdir -p "$dir"
  case $target in
    fuzz_pcx | fuzz_mirror_pcx) find "$entries" -iname '*.pcx' -exec cp {} "$dir" \; ;;
    fuzz_gif) find "$entries" -iname '*.gif' -exec cp {} "$dir" \; ;;
    fuzz_tga) find "$entries" -iname '*.tga' -exec cp {} "$dir" \; ;;
    fuzz_jpeg) find "$entries" -iname '*.jpg' -exec cp {} "$dir" \; ;;
    fuzz_scx) find "$entries" -iname '*.scx' -exec cp {} "$dir" \; ;;
    fuzz_lwo) find "$entries" -iname '*.lwo' -exec cp {} "$dir" \; ;;
    fuzz_mirror_asc) find "$entries" -iname '*.asc' -exec cp {} "$dir" \; ;;
    fuzz_ase) find "$entries" -iname '*.ase' -exec cp {} "$dir" \; ;;
    fuzz_pack)
      # A pack of the generated pack's small entries, made by the pack tool.
      local small=$OUT/small-entries
      rm -rf "$small"
      mkdir -p "$small"
      (cd "$entries" && find . -type f -size -4k -exec cp --parents {} "$small/" \;)
      "$TWKPACK" create "$dir/small.dat" "$small" > /dev/null
      ;;
    fuzz_content_rules)
      # The first byte picks the name the rules judge the file under (its list in
      # fuzz/content/fuzz_rules.cpp): one of the same kind as the entry.
      local file ext byte
      while IFS= read -r file; do
        ext=${file##*.}
        case ${ext,,} in
          pcx) byte=0 ;; tga) byte=1 ;; gif) byte=2 ;; jpg) byte=3 ;; scx) byte=4 ;;
          lwo) byte=6 ;; asc) byte=8 ;; xm) byte=10 ;; mod) byte=12 ;; txt) byte=13 ;;
          bin) byte=15 ;; ase) byte=16 ;; *) continue ;;
        esac
        { printf "\\$(printf '%03o' "$byte")"; cat "$file"; } > "$dir/$(basename "$file")"
      done < <(find "$entries" -type f)
      ;;
  esac
}

# run TARGET: the campaign of one target; its summary line goes to OUT/TARGET.result.
run() {
  local target=$1 name
  name=$(basename "$target")
  local src_dir=fuzz/$(basename "$(dirname "$target")")
  local work=$OUT/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  seed "$name" "$work/seeds"
  local corpus=("$work/seeds")
  [ -d "$src_dir/corpus" ] && corpus+=("$src_dir/corpus")
  [ -d "$src_dir/corpus-$name" ] && corpus+=("$src_dir/corpus-$name")
  local limit=()
  [ "$MAX_SECONDS" -gt 0 ] && limit=(-max_total_time="$MAX_SECONDS")
  local start status=0
  start=$(date +%s)
  "$target" -runs="$RUNS" "${limit[@]}" -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "${corpus[@]}" > "$work/log" 2>&1 ||
    status=$?
  local seconds=$(($(date +%s) - start))
  local done_runs
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  local finding=none
  if [ "$status" -ne 0 ]; then
    finding="FOUND (status $status): $(find "$work/artifacts" -type f | head -n 1)"
  fi
  printf '%-20s %12s inputs %8s s %10s/s  %s\n' "$name" "${done_runs:-?}" "$seconds" \
    "$(( ${done_runs:-0} / (seconds > 0 ? seconds : 1) ))" "$finding" > "$work/result"
}

executables=()
while IFS= read -r target; do
  if [ -z "$TARGETS" ] || [[ " $TARGETS " == *" $(basename "$target") "* ]]; then
    executables+=("$target")
  fi
done < <(find "$BUILD_DIR/fuzz" -type f -executable -name 'fuzz_*' | sort)
active=0
for target in "${executables[@]}"; do
  run "$target" &
  active=$((active + 1))
  if [ "$active" -ge "$PARALLEL" ]; then
    wait -n || true
    active=$((active - 1))
  fi
done
wait

status=0
echo "campaign of $RUNS inputs per target (logs and reproducers under $OUT/TARGET/)"
for target in "${executables[@]}"; do
  result=$OUT/$(basename "$target")/result
  cat "$result"
  grep -q FOUND "$result" && status=1
done
exit $status
