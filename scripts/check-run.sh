#!/usr/bin/env bash
# Checks the README's run command on this clone: scripts/run.sh, given options that record
# instead of showing (--capture DIR --seconds 5), must build the show and write 300 frames
# (60 a second) that change, and 5 s of sound that is not silence. Needs sox.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() {
  echo "check-run: $*"
  tail -n 30 "$out/run.log"
  exit 1
}

status=0
bash scripts/run.sh --capture "$out/show" --seconds 5 > "$out/run.log" 2>&1 || status=$?
# The program's status after a show that ended (here on its time limit) is 1.
[ "$status" -eq 1 ] || fail "scripts/run.sh exited with status $status"

frames=$(find "$out/show" -name 'frame_*.png' | wc -l)
[ "$frames" -eq 300 ] || fail "$frames frames, expected 300"
for f in frame_000000.png frame_000299.png; do
  [ "$(head -c 8 "$out/show/$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$f is not a PNG file"
done
! cmp -s "$out/show/frame_000000.png" "$out/show/frame_000299.png" ||
  fail "the first and the last frame are the same picture"

length=$(sox --i -D "$out/show/audio.wav")
peak=$(sox "$out/show/audio.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')
awk -v l="$length" -v p="$peak" 'BEGIN { exit !(l > 4.99 && l < 5.01 && p > 0.01) }' ||
  fail "the sound lasts $length s with a peak of $peak"
echo "check-run: $frames frames, $length s of sound (peak amplitude $peak)"
