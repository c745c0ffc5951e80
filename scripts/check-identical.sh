#!/usr/bin/env bash
# Compares what a build makes and shows with what another build made: the pack
# (data.dat), the frame hashes of the whole show at 30 fps, those of the three unlocked
# modes (40 s each), and the audio of a capture. A change that is meant to leave the
# show alone (a move, a split, a rename) must leave all of them byte-identical.
#
#   scripts/check-identical.sh --save DIR [BUILD]      write the outputs of BUILD to DIR
#   scripts/check-identical.sh --compare DIR [BUILD]   make them again and compare with DIR
#
# BUILD is a build folder holding tarnwick and data.dat (default: build). The runs use
# the virtual clock of the recording modes, so two runs of one build always agree.
# Exit status: 0 when everything matches (or was saved), 1 on a difference, 2 on misuse.
set -euo pipefail

usage() {
    echo "usage: $0 --save DIR [BUILD] | --compare DIR [BUILD]" >&2
    exit 2
}

[[ $# -ge 2 ]] || usage
mode=$1
ref=$2
build=${3:-build}
case $mode in
--save | --compare) ;;
*) usage ;;
esac
build=$(cd "$build" && pwd)
[[ -x $build/tarnwick && -f $build/data.dat ]] || {
    echo "$0: $build has no tarnwick and data.dat: build it first" >&2
    exit 2
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The runs are independent: start them together and wait for all.
show() { # NAME WORKDIR ARGS...
    local name=$1 dir=$2
    shift 2
    (cd "$dir" && "$build/tarnwick" --data "$build/data.dat" --quiet "$@" >"$out/$name.log" 2>&1) ||
        true
}
show show "$build" --hashes "$out/show.hashes" --fps 30 &
show capture "$build" --capture "$out/capture" --fps 1 &
for word in marsupial cascade walrus; do
    show "$word" "$build/unlock/$word" --hashes "$out/$word.hashes" --fps 30 --seconds 40 &
done
wait

cp "$build/data.dat" "$out/data.dat"
cp "$out/capture/audio.wav" "$out/audio.wav" 2>/dev/null || true
files=(data.dat show.hashes marsupial.hashes cascade.hashes walrus.hashes audio.wav)
for f in "${files[@]}"; do
    if [[ ! -s $out/$f ]]; then
        echo "$0: the run made no $f (see the log below)" >&2
        cat "$out"/*.log >&2
        exit 1
    fi
done

if [[ $mode == --save ]]; then
    mkdir -p "$ref"
    for f in "${files[@]}"; do cp "$out/$f" "$ref/$f"; done
    (cd "$ref" && sha256sum "${files[@]}")
    exit 0
fi

status=0
for f in "${files[@]}"; do
    if cmp -s "$ref/$f" "$out/$f"; then
        echo "same       $f"
    else
        echo "DIFFERENT  $f"
        status=1
    fi
done
exit $status
