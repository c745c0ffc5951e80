#!/usr/bin/env bash
# The benchmark's JSON table (--json FILE), checked with Python's json module: it parses,
# holds every state of the printed table with the same frame counts, its numbers agree
# with one another (frames add up to the total, each turn splits into the part's frame
# and the rest, the worst turn lies within the state's turns), --json without --benchmark
# is refused and a file that cannot be written fails the run.
#   benchmark_json_test.sh PROGRAM DATA
# Exit status 77 (skipped) without python3 or without the generated pack, unless
# TWK_NO_SKIP is set.
set -euo pipefail
source "$(dirname "$0")/benchmark_test_setup.sh"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
cd "$dir"

# --json belongs to --benchmark.
status=0
"$program" --data "$data" --json "$dir/x.json" >/dev/null 2>"$dir/err" || status=$?
[[ $status == 2 ]] || fail "--json alone gave status $status, not 2"
grep -q -- "--json" "$dir/err" || fail "the refusal does not name --json: $(cat "$dir/err")"

# The whole show at 4 frames per second: cheap, and every state runs.
status=0
"$program" --data "$data" --quiet --benchmark --fps 4 --json "$dir/b.json" >"$dir/table.txt" \
    2>/dev/null || status=$?
[[ $status == 1 ]] || fail "the benchmark ended with status $status, not 1"
python3 - "$dir/b.json" "$dir/table.txt" <<'PY' || fail "the JSON table is not right (above)"
import json, sys
doc = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read().splitlines()
problems = []
def check(ok, what):
    if not ok:
        problems.append(what)
fields = ["state", "part", "frames", "mean_ms", "worst_ms", "worst_turn", "first_turn",
          "part_ms", "rest_ms", "mean_ref", "worst_ref", "realtime"]
check(doc["fps"] == 4, "fps is not 4")
check(doc["reference"]["runs"] > 0 and doc["reference"]["mean_ms"] > 0, "no reference runs")
rows = doc["states"] + [doc["total"]]
for r in rows:
    check(sorted(r) == sorted(fields), "fields of %s: %s" % (r.get("state"), sorted(r)))
states = doc["states"]
# The printed table: the rows between the header and the total, by state.
header = next(i for i, l in enumerate(text) if l.split()[:2] == ["state", "part"])
printed = {}
for line in text[header + 1:]:
    cols = line.split()
    if cols[0] == "total":
        break
    printed[cols[0]] = int(cols[2])
check({s["state"]: s["frames"] for s in states} == printed, "states or frames differ from the text")
for name in ["-1", "6", "13", "end"]:
    check(any(s["state"] == name for s in states), "state %s missing" % name)
total = doc["total"]
check(sum(s["frames"] for s in states) == total["frames"], "frames do not add up")
check(abs(total["frames"] / 4 - doc["show_seconds"]) < 1e-3, "show seconds are not frames / fps")
for r in rows:
    tag = r["state"]
    check(r["frames"] > 0, tag + ": no frames")
    check(r["worst_ms"] >= r["mean_ms"] > 0, tag + ": worst below mean")
    check(abs(r["part_ms"] + r["rest_ms"] - r["mean_ms"]) <= 1e-5 + 1e-4 * r["mean_ms"],
          tag + ": part + rest is not the turn")
    ref = doc["reference"]["mean_ms"]
    check(abs(r["mean_ref"] - r["mean_ms"] / ref) <= 1e-3 * r["mean_ref"] + 1e-4,
          tag + ": mean_ref is not mean_ms / reference")
    check(abs(r["realtime"] - (r["frames"] / 4) / (r["mean_ms"] * r["frames"] / 1000))
          <= 1e-3 * r["realtime"] + 1e-3, tag + ": realtime is not show time / time spent")
    if tag != "total":
        check(r["first_turn"] <= r["worst_turn"] < r["first_turn"] + r["frames"],
              tag + ": worst turn outside the state's turns")
# States follow one another: each starts where the previous ended.
turn = 0
for s in states:
    check(s["first_turn"] == turn, "state %s starts at %d, not %d" % (s["state"], s["first_turn"], turn))
    turn += s["frames"]
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY

# A JSON file that cannot be written: the run fails with status 3 and says why.
status=0
"$program" --data "$data" --quiet --benchmark --seconds 1 --fps 4 \
    --json "$dir/none/b.json" >/dev/null 2>"$dir/err" || status=$?
[[ $status == 3 ]] || fail "an unwritable --json file gave status $status, not 3"
grep -q "cannot write $dir/none/b.json" "$dir/err" || fail "no reason given: $(cat "$dir/err")"

if ((failures > 0)); then exit 1; fi
echo "benchmark JSON: all cases pass"
