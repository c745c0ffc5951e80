#!/usr/bin/env bash
# The benchmark's start-up and memory figures: the table's summary lines and the JSON
# fields are there, agree with one another and are plausible (a start-up above zero, a
# resident set that holds at least the 320 x 240 frame, no state above the peak).
#   benchmark_figures_test.sh PROGRAM DATA
# Exit status 77 (skipped) without python3 or without the generated pack, unless
# TWK_NO_SKIP is set.
set -euo pipefail
source "$(dirname "$0")/benchmark_test_setup.sh"
cd "$dir"

# The whole show at 4 frames per second: cheap, and every state runs.
status=0
"$program" --data "$data" --quiet --benchmark --fps 4 --json "$dir/b.json" \
    >"$dir/table.txt" 2>/dev/null || status=$?
[[ $status == 1 ]] || { echo "FAIL: the benchmark ended with status $status, not 1" >&2; exit 1; }
python3 - "$dir/b.json" "$dir/table.txt" <<'PY'
import json, re, sys
doc = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read()
problems = []
def check(ok, what):
    if not ok:
        problems.append(what)
frame_kb = 320 * 240 * 4 / 1024
check(doc["startup_ms"] > 0, "start-up is %r" % doc["startup_ms"])
mem = doc["memory"]
check(mem["first_turn_kb"] >= frame_kb, "first turn's resident set %r" % mem["first_turn_kb"])
check(0 < mem["lowest_kb"] <= mem["highest_kb"] <= mem["peak_kb"],
      "lowest, highest, peak out of order: %r" % mem)
states = [r["state"] for r in doc["states"]]
check([s["state"] for s in mem["states"]] == states, "memory states differ from the table's")
check(len(states) >= 2, "fewer than two states: %r" % states)
for s in mem["states"]:
    check(mem["lowest_kb"] <= s["rss_kb"] <= mem["highest_kb"], "state %s rss %r" % (s["state"], s))
    check(s["rss_kb"] <= s["peak_kb"] <= mem["peak_kb"], "state %s peak %r" % (s["state"], s))
# The printed summary lines carry the same figures, in milliseconds and MiB.
m = re.search(r"^start-up: ([0-9.]+) ms", text, re.M)
check(m and abs(float(m.group(1)) - doc["startup_ms"]) <= 0.05, "start-up line: %r" % (m and m.group(0)))
m = re.search(r"^memory: resident ([0-9.]+) MiB at the first turn, ([0-9.]+) to ([0-9.]+) MiB.*"
              r"peak ([0-9.]+) MiB$", text, re.M)
check(m is not None, "no memory line")
if m:
    for got, key in zip(m.groups(), ["first_turn_kb", "lowest_kb", "highest_kb", "peak_kb"]):
        check(abs(float(got) - mem[key] / 1024) <= 0.05, "memory line %s: %s" % (key, got))
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
