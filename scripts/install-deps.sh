#!/usr/bin/env bash
# Installs the Debian or Ubuntu packages of one of two sets, with the names of the release it
# runs on. Idempotent: when every package of the set is present it only checks and returns.
#
# Usage: scripts/install-deps.sh [--run | --test] [--dry-run]
#   --run      what building and running the show needs (scripts/run.sh)
#   --test     that, and what the tests, benchmarks, fuzzing, the format and lint gates,
#              recording to video and the browser test add (scripts/test.sh; the default),
#              the browser test's npm packages included
#   --dry-run  print the release, the whole set as it would be installed on a bare machine
#              and what of it is missing here; install nothing
# TWK_OS_RELEASE names the os-release file to read instead of /etc/os-release (to see the
# set of another release with --dry-run).
set -euo pipefail

usage() { sed -n '5,13s/^# \{0,1\}//p' "$0"; }

SET=test
DRY_RUN=0
for arg in "$@"; do
  case "$arg" in
    --run) SET=run ;;
    --test) SET=test ;;
    --dry-run) DRY_RUN=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "install-deps.sh: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

# The names that differ between releases, one row per release:
#   ID VERSION_ID  libjpeg headers  clang's major version  sanitizer runtimes of that clang
#   Chromium
# Ubuntu 22.04 keeps clang 14's sanitizer runtimes in libclang-common-14-dev (clang-14
# depends on it); the later packaging moved them to libclang-rt-N-dev. Ubuntu has Chromium
# only as chromium-browser (a package that installs it through snap).
RELEASES=(
  "debian 12     libjpeg62-turbo-dev  14  libclang-rt-N-dev      chromium"
  "debian 13     libjpeg62-turbo-dev  19  libclang-rt-N-dev      chromium"
  "ubuntu 22.04  libjpeg-turbo8-dev   14  libclang-common-N-dev  chromium-browser"
  "ubuntu 24.04  libjpeg-turbo8-dev   18  libclang-rt-N-dev      chromium-browser"
)

# One field of an os-release file, unquoted. The file is read, never run.
os_field() {
  sed -n -e "/^$1=/{s/^$1=//" -e 's/^"\(.*\)"$/\1/' -e "s/^'\(.*\)'$/\1/" -e 'p;q}' "$2"
}

RELEASE_FILE=${TWK_OS_RELEASE:-/etc/os-release}
if [ ! -r "$RELEASE_FILE" ]; then
  echo "install-deps.sh: cannot read $RELEASE_FILE to tell the release" >&2
  exit 1
fi
ID=$(os_field ID "$RELEASE_FILE")
VERSION_ID=$(os_field VERSION_ID "$RELEASE_FILE")

row=""
for r in "${RELEASES[@]}"; do
  read -r r_id r_version _ <<< "$r"
  if [ "$r_id" = "$ID" ] && [ "$r_version" = "$VERSION_ID" ]; then row=$r; fi
done
if [ -z "$row" ]; then
  {
    echo "install-deps.sh: no package names for the release '$ID $VERSION_ID' ($RELEASE_FILE)."
    echo "Known releases:"
    for r in "${RELEASES[@]}"; do read -r r_id r_version _ <<< "$r"; echo "  $r_id $r_version"; done
    echo "Add a row for it to the table RELEASES in scripts/install-deps.sh."
  } >&2
  exit 1
fi
read -r _ _ JPEG_DEV CLANG_MAJOR RUNTIMES CHROMIUM <<< "$row"

# On the machine itself (not a dry run of another release's file), an installed clang
# decides which version's runtimes are needed.
if [ -z "${TWK_OS_RELEASE:-}" ] && command -v clang > /dev/null 2>&1; then
  installed=$(clang -dumpversion 2> /dev/null | cut -d. -f1)
  if [[ "$installed" =~ ^[0-9]+$ ]]; then CLANG_MAJOR=$installed; fi
fi
RUNTIMES=${RUNTIMES/N/$CLANG_MAJOR}

# Building and running the show: compiler, CMake, Ninja, SDL2, libopenmpt, libjpeg, zlib,
# libpng, FreeType and the DejaVu fonts the content generator letters its pictures with
# (Sans, Serif and Mono are in -core, the condensed and italic faces in -extra).
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libopenmpt-dev "$JPEG_DEV" zlib1g-dev libpng-dev libfreetype-dev
  fonts-dejavu-core fonts-dejavu-extra
)
# What the tests, benchmarks, fuzzing and the gates add: GoogleTest and Google Benchmark;
# clang with its sanitizer runtimes (fuzzing, the clang suite), clang-format and clang-tidy;
# Xvfb and xwd (x11-apps) for the window tests; ImageMagick and netpbm for the picture
# readers' conformance tests; sox to check the sound of a recording; ffmpeg for the video
# test and for recording to video, which the show itself can do without; lintian and file
# (which cpack's Debian generator runs on every program) for the package test; python3 to
# read the benchmark's JSON table in its test; Chromium and node for the web page's browser
# test (tests/web), which drives Chromium with the npm package playwright-core.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang "$RUNTIMES" clang-format clang-tidy
  xvfb x11-apps imagemagick netpbm sox ffmpeg lintian file python3
  "$CHROMIUM" nodejs
)
# The browser test's npm packages, pinned by tests/web/package-lock.json and installed into
# tests/web/node_modules with npm ci.
NPM_DIR=tests/web
NPM_PACKAGES="playwright-core@1.61.1"

PACKAGES=("${RUN_PACKAGES[@]}")
if [ "$SET" = test ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

# The packages of the set that this machine lacks. npm comes with some builds of nodejs
# (which then conflict with Debian's npm package) and apart from Debian's: Debian's npm is
# added only when there is no npm on PATH.
missing=()
find_missing() {
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ "$SET" = test ] && ! command -v npm > /dev/null 2>&1; then missing+=(npm); fi
}

# The npm packages of the test set, installed when tests/web/node_modules lacks one of them
# or holds another version.
npm_install() {
  local here package name version
  here=$(cd "$(dirname "$0")/.." && pwd)
  for package in $NPM_PACKAGES; do
    name=${package%@*}
    version=${package##*@}
    if [ "$(cat "$here/$NPM_DIR/node_modules/$name/package.json" 2> /dev/null |
      sed -n 's/^  "version": "\(.*\)",$/\1/p')" != "$version" ]; then
      echo "Installing the npm packages of $NPM_DIR: $NPM_PACKAGES"
      npm ci --prefix "$here/$NPM_DIR" --no-audit --no-fund --loglevel=error
      return
    fi
  done
}

if [ "$DRY_RUN" = 1 ]; then
  echo "release: $ID $VERSION_ID"
  echo "set: $SET"
  echo "packages: ${PACKAGES[*]}"
  if [ "$SET" = test ]; then echo "npm packages ($NPM_DIR): $NPM_PACKAGES"; fi
  # Another release's file says nothing about what this machine has.
  if [ -z "${TWK_OS_RELEASE:-}" ]; then
    find_missing
    echo "missing here: ${missing[*]}"
  fi
  exit 0
fi

find_missing

if [ ${#missing[@]} -eq 0 ]; then
  if [ "$SET" = test ]; then npm_install; fi
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing ($SET set, $ID $VERSION_ID): ${missing[*]}"
$SUDO apt-get update -qq
unknown=()
for p in "${missing[@]}"; do
  if ! apt-cache show "$p" > /dev/null 2>&1; then unknown+=("$p"); fi
done
if [ ${#unknown[@]} -ne 0 ]; then
  echo "install-deps.sh: apt knows no package ${unknown[*]} on $ID $VERSION_ID;" \
    "correct its row in the table RELEASES of scripts/install-deps.sh" >&2
  exit 1
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
if [ "$SET" = test ]; then npm_install; fi
