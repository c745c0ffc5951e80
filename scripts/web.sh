#!/usr/bin/env bash
# Builds the show for a web page: the program compiled to WebAssembly with Emscripten,
# with zlib, libjpeg-turbo and libopenmpt built from Debian's source packages (pinned
# versions), and the native generator's pack beside it. Writes build-web/site/, which any
# static server serves: python3 -m http.server -d build-web/site 8000
#
#   bash scripts/web.sh [--native DIR] [--test] [-j N]
#     --native DIR  the native build folder whose data.dat the page plays (default build);
#                   the generator is built there first when the pack is missing
#     --test        after the build, run the browser test (tests/web/run.sh); the exit
#                   status is the test's
#     -j N          parallel jobs (default: the number of cores)
#
# As root (or with sudo) it installs what it needs with apt-get: Emscripten, the acorn
# module its JavaScript optimiser needs, chromium for the test, and a deb-src entry for the
# archive the machine already uses, from which apt-get source fetches the libraries.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
native=build
run_test=0
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --native) native=$2; shift 2 ;;
    --test) run_test=1; shift ;;
    -j) jobs=$2; shift 2 ;;
    *) echo "web.sh: unknown argument $1 (see the head of scripts/web.sh)" >&2; exit 2 ;;
  esac
done
case "$native" in /*) ;; *) native=$root/$native ;; esac

out=$root/build-web
prefix=$out/prefix
src=$out/src
site=$out/site
start=$(date +%s)
say() { echo "web.sh [$(($(date +%s) - start)) s]: $*"; }

# Debian's versions of the libraries the show links, pinned: a new upload changes nothing
# here until these lines change.
openmpt_version=0.6.9-1
zlib_version=1:1.2.13.dfsg-1
jpeg_version=1:2.1.5-2

# --- What the build needs from the system -------------------------------------------------
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then
  if command -v sudo > /dev/null && sudo -n true 2> /dev/null; then sudo_cmd=(sudo); fi
fi
can_install() { [ "$(id -u)" = 0 ] || [ ${#sudo_cmd[@]} -gt 0 ]; }

src_list=/etc/apt/sources.list.d/debian-src.sources
need_update=0
if [ ! -e "$src_list" ] && can_install &&
  ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  # The same archive and suites as the machine's own deb entries, for source packages.
  main_list=/etc/apt/sources.list.d/debian.sources
  if [ -r "$main_list" ]; then
    uris=$(awk '/^URIs:/ {print $2; exit}' "$main_list")
    suites=$(awk '/^Suites:/ {$1=""; sub(/^ /, ""); print; exit}' "$main_list")
  else
    . /etc/os-release
    uris=http://deb.debian.org/debian
    suites="$VERSION_CODENAME $VERSION_CODENAME-updates"
  fi
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "$uris" "$suites" /usr/share/keyrings/debian-archive-keyring.gpg |
    "${sudo_cmd[@]}" tee "$src_list" > /dev/null
  need_update=1
fi
packages=(emscripten node-acorn cmake ninja-build python3)
[ "$run_test" = 1 ] && packages+=(chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if ! can_install; then
    echo "web.sh: missing packages: ${missing[*]} (run as root or with sudo to install them)" >&2
    exit 1
  fi
  need_update=1
fi
if [ "$need_update" = 1 ]; then
  say "apt-get update"
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" > /dev/null
fi
# Emscripten's JavaScript optimiser loads acorn; Debian keeps node modules here, and a node
# that is not Debian's own does not look there by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# --- The native pack ----------------------------------------------------------------------
if [ ! -f "$native/data.dat" ]; then
  say "the pack is missing: building the generator in $native"
  if [ ! -f "$native/build.ninja" ]; then
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" > /dev/null
  fi
  ninja -C "$native" -j "$jobs" data.dat twksheet > /dev/null
fi
[ -x "$native/twksheet" ] || [ -x "$native/tools/twksheet/twksheet" ] ||
  ninja -C "$native" -j "$jobs" twksheet > /dev/null

# --- The libraries, from Debian's sources -------------------------------------------------
mkdir -p "$src" "$prefix"
fetch() {  # fetch PACKAGE VERSION FOLDER-GLOB: the unpacked upstream source's folder
  local dir
  dir=$(find "$src" -maxdepth 1 -type d -name "$3" | head -n 1)
  if [ -z "$dir" ]; then
    # A source list added by hand may not have been read yet: one update, then once more.
    (cd "$src" && apt-get source --download-only -qq "$1=$2" > /dev/null 2>&1) ||
      { can_install && "${sudo_cmd[@]}" apt-get update -qq &&
        (cd "$src" && apt-get source --download-only -qq "$1=$2" > /dev/null 2>&1); } || {
      echo "web.sh: apt-get source $1=$2 failed (is there a deb-src entry? see $src_list)" >&2
      exit 1
    }
    (cd "$src" && tar xf "$(ls "$1"_*.orig.tar.* | head -n 1)")
    dir=$(find "$src" -maxdepth 1 -type d -name "$3" | head -n 1)
  fi
  echo "$dir"
}
lib_build() {  # lib_build NAME SOURCE-DIR CMAKE-ARGS...: configure, build, install to prefix
  local name=$1 dir=$2
  shift 2
  if [ ! -f "$out/deps/$name.done" ]; then
    say "building $name"
    emcmake cmake -S "$dir" -B "$out/deps/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" "$@" > "$out/deps/$name.log" 2>&1 &&
      ninja -C "$out/deps/$name" -j "$jobs" install >> "$out/deps/$name.log" 2>&1 || {
      echo "web.sh: building $name failed; see $out/deps/$name.log" >&2
      exit 1
    }
    touch "$out/deps/$name.done"
  fi
}
mkdir -p "$out/deps"
zlib_dir=$(fetch zlib "$zlib_version" 'zlib-*')
jpeg_dir=$(fetch libjpeg-turbo "$jpeg_version" 'libjpeg-turbo-*')
openmpt_dir=$(fetch libopenmpt "$openmpt_version" 'libopenmpt-*')
cp "$root/cmake/web_libopenmpt.cmake" "$openmpt_dir/CMakeLists.txt"
# zlib's CMake file wants the Windows resources Debian's source leaves out, and its
# configure script refuses emcc: the library is its C files in one archive.
if [ ! -f "$out/deps/zlib.done" ]; then
  say "building zlib"
  rm -rf "$out/deps/zlib"
  mkdir -p "$out/deps/zlib" "$prefix/lib" "$prefix/include"
  (
    cd "$out/deps/zlib"
    # The configuration header as the source ships it (configure would copy it so).
    cp "$zlib_dir/zconf.h.in" "$prefix/include/zconf.h"
    cp "$zlib_dir/zlib.h" "$prefix/include/"
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
      inflate inftrees trees uncompr zutil; do
      echo "emcc -O2 -I$prefix/include -c $zlib_dir/$f.c -o $f.o"
    done | xargs -P "$jobs" -I{} sh -c {}
    emar rcs "$prefix/lib/libz.a" ./*.o
  ) > "$out/deps/zlib.log" 2>&1 || {
    echo "web.sh: building zlib failed; see $out/deps/zlib.log" >&2
    exit 1
  }
  touch "$out/deps/zlib.done"
fi
# The type sizes as WebAssembly has them: CMake's probe misreads them under Emscripten.
lib_build libjpeg-turbo "$jpeg_dir" -DENABLE_SHARED=OFF -DWITH_SIMD=0 -DWITH_TURBOJPEG=OFF \
  -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
lib_build libopenmpt "$openmpt_dir"

# --- The show -----------------------------------------------------------------------------
say "building the show"
emcmake cmake -S "$root" -B "$out/show" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTWK_WEB_PREFIX="$prefix" -DTWK_TESTS=OFF -DTWK_BENCH=OFF > "$out/show.log" 2>&1 ||
  { cat "$out/show.log" >&2; exit 1; }
ninja -C "$out/show" -j "$jobs" tarnwick >> "$out/show.log" 2>&1 ||
  { tail -n 40 "$out/show.log" >&2; exit 1; }

# --- The site -----------------------------------------------------------------------------
# Emptied rather than removed, so that a server running in it keeps serving.
mkdir -p "$site"
find "$site" -mindepth 1 -delete
cp "$out/show/tarnwick.js" "$out/show/tarnwick.wasm" "$site/"
cp "$root/web/index.html" "$root/web/page.js" "$root/web/page.css" "$root/web/audio.js" "$site/"
cp "$native/data.dat" "$site/data.dat"
# The start picture as the page shows it before play, decoded by the program's own reader.
sheet=$native/twksheet
[ -x "$sheet" ] || sheet=$native/tools/twksheet/twksheet
rm -rf "$out/pictures"
mkdir -p "$out/pictures"
"$sheet" "$native/data.dat" "$out/pictures/sheet.png" --dump "$out/pictures" \
  > "$out/pictures.log" 2>&1 || { cat "$out/pictures.log" >&2; exit 1; }
cp "$(find "$out/pictures" -name 'loadpic*.png' | head -n 1)" "$site/loadpic.png"
say "done: $site (serve it with: python3 -m http.server -d build-web/site 8000)"

if [ "$run_test" = 1 ]; then
  if [ ! -f "$root/tests/web/run.sh" ]; then
    echo "web.sh: no browser test in this checkout (tests/web/run.sh)" >&2
    exit 2
  fi
  exec bash "$root/tests/web/run.sh" "$site" "$native"
fi
