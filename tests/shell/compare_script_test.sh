#!/usr/bin/env bash
# bench/compare.sh on two fake builds whose programs print fixed benchmark tables: the
# ratios, their spread and the speed-up come out as worked out by hand, a table with
# extra columns in another order is read by its header, and a failing program fails the
# comparison.
set -euo pipefail
script=${1:?usage: compare_script_test.sh PATH/TO/bench/compare.sh}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# fake DIR STATUS TABLE...: a build folder whose tarnwick prints the next of the given
# tables each time it runs (tables are files; the run count is kept in DIR/count).
fake() {
    local d=$1 status=$2
    shift 2
    mkdir -p "$d"
    : >"$d/data.dat"
    echo 0 >"$d/count"
    local i=0
    for t in "$@"; do
        i=$((i + 1))
        cp "$t" "$d/table.$i"
    done
    cat >"$d/tarnwick" <<FAKE
#!/usr/bin/env bash
n=\$(( \$(cat "$d/count") + 1 ))
echo \$n >"$d/count"
cat "$d/table.\$n"
exit $status
FAKE
    chmod +x "$d/tarnwick"
}

# The old build's table: the current format (state part frames mean_ms worst_ms realtime).
table_old() { # MEAN_6 MEAN_7 MEAN_TOTAL
    cat <<T
frame cost: one loop turn
state    part          frames   mean_ms  worst_ms  realtime
6        mirrors         1843     $1     9.000     23.1x
7        tunnel          2765     $2     9.000     27.3x
total                    4608     $3     9.000     32.1x
T
}
# The new build's table: more columns, mean_ms no longer the fourth.
table_new() { # MEAN_6 MEAN_7 MEAN_TOTAL
    cat <<T
state    part          frames   worst_ms   worst_turn  mean_ms  realtime
6        mirrors         1843      9.000   100         $1      23.1x
7        tunnel          2765      9.000   200         $2      27.3x
total                    4608      9.000   300         $3      32.1x
T
}

# Three rounds. Mirrors: old 2.0 each round, new 1.0, 0.8, 1.2 -> ratios 0.5, 0.4, 0.6:
# median 0.5, lowest 0.4, highest 0.6, speed-up 2.00x. Tunnel: old 1.0, 2.0, 4.0 and new
# 1.0, 1.0, 1.0 -> ratios 1, 0.5, 0.25: median 0.5, old median 2.0. Total: old 1.0 and
# new 1.5 every round -> 1.5, speed-up 0.67x.
table_old 2.000 1.000 1.000 >"$dir/o1"
table_old 2.000 2.000 1.000 >"$dir/o2"
table_old 2.000 4.000 1.000 >"$dir/o3"
table_new 1.000 1.000 1.500 >"$dir/n1"
table_new 0.800 1.000 1.500 >"$dir/n2"
table_new 1.200 1.000 1.500 >"$dir/n3"
# Rounds alternate the order, but each build's own runs come in round order.
fake "$dir/old" 1 "$dir/o1" "$dir/o2" "$dir/o3"
fake "$dir/new" 1 "$dir/n1" "$dir/n2" "$dir/n3"

out=$(bash "$script" --runs 3 --core 0 --keep "$dir/kept" "$dir/old" "$dir/new" 2>/dev/null) ||
    fail "the comparison ended with status $?"
row() { awk -v k="$1" '$1 == k' <<<"$out"; }
expect() { # KEY EXPECTED-FIELDS
    local got
    got=$(row "$1" | awk '{ $1 = $1; print }')
    [[ $got == "$2" ]] || fail "row $1: expected '$2', got '$got'"
}
expect 6 "6 mirrors 2.000 1.000 0.500 0.400 0.600 2.00x"
expect 7 "7 tunnel 2.000 1.000 0.500 0.250 1.000 2.00x"
expect total "total 1.000 1.500 1.500 1.500 1.500 0.67x"
[[ -f $dir/kept/new.3.txt && -f $dir/kept/old.1.txt ]] || fail "--keep kept no tables"
[[ $(cat "$dir/old/count") == 3 && $(cat "$dir/new/count") == 3 ]] || fail "not three runs each"

# A program that fails (status 3) fails the comparison with status 1.
fake "$dir/bad" 3 "$dir/n1"
fake "$dir/old" 1 "$dir/o1"
status=0
bash "$script" --runs 1 "$dir/old" "$dir/bad" >/dev/null 2>&1 || status=$?
[[ $status == 1 ]] || fail "a failing program gave status $status, not 1"

# Misuse: a folder without the program.
status=0
bash "$script" "$dir/old" "$dir/nowhere" >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || fail "a missing build gave status $status, not 2"

if ((failures > 0)); then exit 1; fi
echo "compare script: all cases pass"
