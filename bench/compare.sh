#!/usr/bin/env bash
# Compares the speed of two builds of the program within one run of this script: each
# round runs `tarnwick --benchmark --fps 60` of the old and of the new build one after
# the other on one pinned core (the order swaps every round, so a slow drift of the
# machine weighs on both alike), then prints per sequencer state the ratio of the mean
# turn, new / old, as the median of the rounds' ratios with their lowest and highest.
# Absolute times vary from run to run on a shared machine; ratios taken within one
# round travel.
#
#   bench/compare.sh [--runs N] [--core N] [--keep DIR] OLD NEW [-- ARGS...]
#
# OLD and NEW are build folders holding tarnwick and data.dat. ARGS are passed to both
# programs after the benchmark's own options. --keep DIR keeps every run's table there
# (old.1.txt, new.1.txt, ...). Exit status: 0, 1 when a run fails, 2 on misuse.
set -euo pipefail

usage() {
    echo "usage: $0 [--runs N] [--core N] [--keep DIR] OLD NEW [-- ARGS...]" >&2
    exit 2
}

runs=5
core=${TWK_BENCH_CORE:-0}
keep=
while [[ $# -gt 0 ]]; do
    case $1 in
    --runs) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || usage; runs=$2; shift 2 ;;
    --core) [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || usage; core=$2; shift 2 ;;
    --keep) [[ $# -ge 2 ]] || usage; keep=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
    esac
done
[[ $# -ge 2 ]] || usage
old=$1
new=$2
shift 2
extra=()
if [[ $# -gt 0 ]]; then
    [[ $1 == -- ]] || usage
    shift
    extra=("$@")
fi
for b in "$old" "$new"; do
    [[ -x $b/tarnwick && -f $b/data.dat ]] || {
        echo "$0: $b has no tarnwick and data.dat" >&2
        exit 2
    }
done
old=$(cd "$old" && pwd)
new=$(cd "$new" && pwd)

if [[ -n $keep ]]; then
    mkdir -p "$keep"
    out=$(cd "$keep" && pwd)
else
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
fi

pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "$core"); fi

bench() { # NAME BUILD ROUND
    local name=$1 build=$2 round=$3
    local rc=0
    (cd "$build" && "${pin[@]}" ./tarnwick --data "$build/data.dat" --quiet --benchmark \
        --fps 60 "${extra[@]}" >"$out/$name.$round.txt" 2>"$out/$name.$round.err") || rc=$?
    # The show ends with status 1 after its last part; anything else is a failure.
    if [[ $rc -ne 0 && $rc -ne 1 ]]; then
        echo "$0: $build/tarnwick failed (status $rc):" >&2
        cat "$out/$name.$round.err" >&2
        exit 1
    fi
}

for ((i = 1; i <= runs; i++)); do
    echo "round $i of $runs" >&2
    if ((i % 2 == 1)); then
        bench old "$old" "$i"
        bench new "$new" "$i"
    else
        bench new "$new" "$i"
        bench old "$old" "$i"
    fi
done

# Reads every table: the header line names the columns (state, part, mean_ms, worst_ms
# are looked up by name, so tables with more columns compare too); the rows run to the
# "total" row. Pairs round i of old with round i of new.
files=()
for ((i = 1; i <= runs; i++)); do files+=("$out/old.$i.txt" "$out/new.$i.txt"); done
awk -v runs="$runs" '
function median(a, n,    i, j, t) {
    for (i = 2; i <= n; i++) {
        t = a[i]
        for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]
        a[j + 1] = t
    }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
FNR == 1 {
    side = (FILENAME ~ /\/old\.[0-9]+\.txt$/) ? "old" : "new"
    round = FILENAME
    sub(/\.txt$/, "", round)
    sub(/.*\./, "", round)
    in_table = 0
}
$1 == "state" && $2 == "part" {
    for (c = 1; c <= NF; c++) col[$c] = c
    in_table = 1
    next
}
in_table && NF >= 4 {
    key = $1
    if (!(key in seen)) { seen[key] = ++nkeys; order[nkeys] = key }
    part[key] = ($1 == "total") ? "" : $2
    # The total row has no part name: its columns sit one to the left.
    shift_left = ($1 == "total" && NF < length(col)) ? 1 : 0
    mean[side, round, key] = $(col["mean_ms"] - shift_left)
    worst[side, round, key] = $(col["worst_ms"] - shift_left)
    if ($1 == "total") in_table = 0
}
END {
    printf "%-7s %-11s %9s %9s %8s %8s %8s %8s\n", "state", "part", "old_ms", "new_ms",
        "ratio", "lowest", "highest", "speedup"
    for (k = 1; k <= nkeys; k++) {
        key = order[k]
        n = 0; no = 0; nn = 0
        for (r = 1; r <= runs; r++) {
            if (("old", r, key) in mean) ao[++no] = mean["old", r, key]
            if (("new", r, key) in mean) an[++nn] = mean["new", r, key]
            if (!(("old", r, key) in mean) || !(("new", r, key) in mean)) continue
            if (mean["old", r, key] <= 0) continue
            q[++n] = mean["new", r, key] / mean["old", r, key]
        }
        if (n == 0) continue
        lo = q[1]; hi = q[1]
        for (r = 2; r <= n; r++) { if (q[r] < lo) lo = q[r]; if (q[r] > hi) hi = q[r] }
        m = median(q, n)
        printf "%-7s %-11s %9.3f %9.3f %8.3f %8.3f %8.3f %7.2fx\n", key, part[key],
            median(ao, no), median(an, nn), m, lo, hi, 1 / m
    }
    printf "ratio: new / old mean turn, median of %d rounds, with the lowest and highest round\n", runs
}
' "${files[@]}"
