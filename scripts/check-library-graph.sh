#!/usr/bin/env bash
# Checks the library graph that CMake wrote at configure time (BUILD/library-graph.txt,
# cmake/library_graph.cmake) against the notes and the layering rules:
#   - docs/ARCHITECTURE.md shows exactly these lines, between its "library-graph" marks;
#   - the program (tarnwick, twk_shell) reaches no library of the content generator
#     (twk_toolkit, twk_content_*), directly or through another library;
#   - the effects (twk_parts) do not link the platform layer (twk_platform) directly.
# Usage: scripts/check-library-graph.sh BUILD [ARCHITECTURE.md]
set -euo pipefail

build=${1:?usage: $0 BUILD [ARCHITECTURE.md]}
root=$(cd "$(dirname "$0")/.." && pwd)
notes=${2:-$root/docs/ARCHITECTURE.md}
graph=$build/library-graph.txt
[[ -f $graph ]] || {
    echo "$0: no $graph: configure the build first" >&2
    exit 2
}

status=0
shown=$(sed -n '/<!-- library-graph begin -->/,/<!-- library-graph end -->/p' "$notes" |
    grep -v -e '<!--' -e '^```' || true)
if [[ $shown != "$(cat "$graph")" ]]; then
    echo "$notes: the library graph differs from CMake's (< notes, > CMake):"
    diff <(echo "$shown") "$graph" || true
    status=1
fi

# Direct project dependencies of a target, from the graph.
deps_of() {
    awk -v t="$1" '$1 == t && $2 == "->" { for (i = 3; i <= NF; ++i) if ($i !~ /^\(/ && $i !~ /\)$/ && $i !~ /,$/) print $i }' "$graph"
}
# Every project library a target reaches.
reach() {
    local -A seen=()
    local todo=("$1") t d
    while ((${#todo[@]})); do
        t=${todo[0]}
        todo=("${todo[@]:1}")
        for d in $(deps_of "$t"); do
            [[ -n ${seen[$d]:-} ]] && continue
            seen[$d]=1
            todo+=("$d")
        done
    done
    printf '%s\n' "${!seen[@]}" | sort
}

for program in tarnwick twk_shell; do
    bad=$(reach "$program" | grep -E '^twk_(toolkit|content_)' || true)
    if [[ -n $bad ]]; then
        echo "$program reaches the content generator's libraries: $(echo $bad)"
        status=1
    fi
done
if deps_of twk_parts | grep -qx twk_platform; then
    echo "twk_parts links twk_platform directly"
    status=1
fi
exit $status
