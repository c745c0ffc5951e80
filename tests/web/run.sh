#!/usr/bin/env bash
# The show's web page in a real browser: serves SITE_DIR on a free loopback port, starts
# headless Chromium, and lets tests/web/webtest.mjs drive the page through it (playwright-core
# over the DevTools protocol) and compare what the page shows with the native program of
# NATIVE_BUILD_DIR, which makes its reference outputs here at the same time.
# Usage: tests/web/run.sh SITE_DIR NATIVE_BUILD_DIR
# Chromium is $CHROMIUM, else chromium (or chromium-browser) on PATH. The screenshot pairs and
# the logs go to $TWK_WEB_OUT (default: a new temporary folder, kept and named at the end).
# Needs node with tests/web/node_modules (npm ci --prefix tests/web; scripts/install-deps.sh
# --test does it). Exit status 0 when every case passed, 1 when one failed, 2 for bad usage
# or a missing tool.
set -euo pipefail

if [ $# -ne 2 ]; then
  sed -n '6,11s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
die() { echo "web test: $*" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
site=$(cd "$1" 2> /dev/null && pwd) || die "no folder $1"
native=$(cd "$2" 2> /dev/null && pwd) || die "no folder $2"

[ -f "$site/index.html" ] || die "no index.html in $site (build it with scripts/web.sh)"
[ -x "$native/tarnwick" ] || die "no program $native/tarnwick (build the native show first)"
[ -f "$native/data.dat" ] || die "no pack $native/data.dat"
command -v node > /dev/null || die "node is not on PATH"
command -v python3 > /dev/null || die "python3 is not on PATH"
[ -d "$here/node_modules/playwright-core" ] ||
  die "playwright-core is not installed: npm ci --prefix tests/web"
browser=${CHROMIUM:-}
if [ -z "$browser" ]; then
  browser=$(command -v chromium || command -v chromium-browser || true)
fi
if [ -z "$browser" ] || [ ! -x "$(command -v "$browser")" ]; then
  die "no Chromium: install Debian's chromium or set CHROMIUM"
fi
browser=$(command -v "$browser")

out=${TWK_WEB_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/twk-web.XXXXXX")}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/twk-web-run.XXXXXX")

# Everything started here is stopped on the way out, by its own process id.
server_pid=""
browser_pid=""
native_pid=""
driver_pid=""
cleanup() {
  for pid in "$driver_pid" "$native_pid" "$browser_pid" "$server_pid"; do
    [ -n "$pid" ] || continue
    pkill -TERM -P "$pid" 2> /dev/null || true
    kill -TERM "$pid" 2> /dev/null || true
  done
  for pid in "$driver_pid" "$native_pid" "$browser_pid" "$server_pid"; do
    [ -n "$pid" ] && wait "$pid" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The native references, one after another on one core while the browser works: the whole
# show's frame hashes and per-frame statistics on the 30 fps virtual clock, then the frames
# of the five screenshot times (PNG, with their hashes). Each output is written under a
# temporary name and renamed when complete, so the driver can wait for it. (The driver runs
# the native benchmark itself, after the browser's cases, so that neither slows the other.)
# The screenshot times: NAME START SECONDS [PAGE OPTION] (START as --start, "-" for the
# show's start). The lobj is played with the page's low-memory loading, which must not change
# a frame (native --lowmem does not either).
shots=(
  "galaxy - 12"
  "intro 0 4"
  "mirrors 6 3"
  "tunnel 7 3"
  "lobj 13 4 lowmem=1"
)
ref=$work/native
mkdir -p "$ref"
native_refs() {
  local twk=$native/tarnwick data=$native/data.dat
  "$twk" --quiet --data "$data" --fps 30 --hashes "$ref/show.hashes.tmp" \
    --stats "$ref/show.stats.tmp" > "$out/native-show.log" 2>&1 || [ $? -eq 1 ] || return 1
  mv "$ref/show.stats.tmp" "$ref/show.stats"
  mv "$ref/show.hashes.tmp" "$ref/show.hashes"
  local shot name start seconds
  for shot in "${shots[@]}"; do
    read -r name start seconds _ <<< "$shot"
    local args=(--quiet --data "$data" --fps 30 --seconds "$seconds")
    if [ "$start" != - ]; then args+=(--start "$start"); fi
    "$twk" "${args[@]}" --capture "$ref/$name.tmp" --hashes "$ref/$name.hashes" \
      > "$out/native-$name.log" 2>&1 || [ $? -eq 1 ] || return 1
    mv "$ref/$name.tmp" "$ref/$name"
  done
}
( native_refs || touch "$ref/failed" ) &
native_pid=$!

# The page's server on a free loopback port: the port is read from its first line.
python3 -u -m http.server -b 127.0.0.1 -d "$site" 0 > "$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2> /dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; die "the page's server did not start"; }

# Headless Chromium with a fresh profile, without the connections it makes on its own (this
# machine's network is closed), its DevTools port chosen by itself and read from the profile.
# Chromium refuses to start as root with its sandbox.
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync "--user-data-dir=$work/profile"
  --remote-debugging-address=127.0.0.1 --remote-debugging-port=0)
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi
"$browser" "${flags[@]}" about:blank > "$out/chromium.log" 2>&1 &
browser_pid=$!
cdp=""
for _ in $(seq 200); do
  if [ -s "$work/profile/DevToolsActivePort" ]; then
    cdp=$(head -n 1 "$work/profile/DevToolsActivePort")
    [ -n "$cdp" ] && break
  fi
  kill -0 "$browser_pid" 2> /dev/null || break
  sleep 0.1
done
[ -n "$cdp" ] || { tail -n 20 "$out/chromium.log" >&2; die "Chromium did not start ($browser)"; }

echo "web test: page http://127.0.0.1:$port/ in $("$browser" --version 2> /dev/null | head -n 1)," \
  "node $(node --version); pictures in $out"
# The driver runs in the background so that a signal reaches the trap at once.
node "$here/webtest.mjs" --page "http://127.0.0.1:$port/" --cdp "http://127.0.0.1:$cdp" \
  --native "$ref" --build "$native" --out "$out" --shots "$(printf '%s;' "${shots[@]}")" &
driver_pid=$!
status=0
wait "$driver_pid" || status=$?
driver_pid=""
echo "web test: the screenshot pairs and logs are in $out"
exit "$status"
