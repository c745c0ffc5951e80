#!/usr/bin/env bash
# Checks scripts/install-deps.sh without installing anything: its dry run for each release it
# supports (an os-release file of that release is given through TWK_OS_RELEASE) must list
# exactly the expected run and test sets, and an unknown or hostile release file must fail
# clearly. With --apt it also checks that apt knows every package of both sets on this
# machine's own release (needs the package lists: apt-get update first).
# Usage: scripts/check-install-deps.sh [--apt]
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package list of a dry run, sorted, one line. (The output is read whole: a reader that
# stops early would fail the writer under pipefail.)
dry_run_packages() {  # os-release file, set
  local out
  out=$(TWK_OS_RELEASE=$1 bash scripts/install-deps.sh --dry-run "--$2")
  sed -n 's/^packages: //p' <<< "$out" | tr ' ' '\n' | sort | tr '\n' ' '
}
sorted() { printf '%s\n' "$@" | sort | tr '\n' ' '; }

# The expected sets, written out for each release: the libjpeg headers are
# libjpeg62-turbo-dev on Debian and libjpeg-turbo8-dev on Ubuntu; the sanitizer runtimes
# are those of the release's clang (14, 19, 14, 18), in libclang-common-14-dev on Ubuntu
# 22.04 and in libclang-rt-N-dev elsewhere; Chromium is chromium on Debian and
# chromium-browser on Ubuntu.
check_release() {  # ID VERSION_ID jpeg-package runtime-package chromium-package
  local id=$1 version=$2 jpeg=$3 runtimes=$4 browser=$5
  local file=$work/os-release-$id-$version
  printf 'PRETTY_NAME="%s %s"\nNAME="%s"\nVERSION_ID="%s"\nID=%s\n' \
    "$id" "$version" "$id" "$version" "$id" > "$file"
  local run=(build-essential cmake ninja-build pkg-config libsdl2-dev libopenmpt-dev "$jpeg"
    zlib1g-dev libpng-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra)
  local test=("${run[@]}" libgtest-dev libgmock-dev libbenchmark-dev clang "$runtimes"
    clang-format clang-tidy xvfb x11-apps imagemagick netpbm sox ffmpeg lintian file python3
    "$browser" nodejs)
  local got
  got=$(dry_run_packages "$file" run)
  if [ "$got" = "$(sorted "${run[@]}")" ]; then pass; else
    fail "$id $version run set: got '$got', expected '$(sorted "${run[@]}")'"
  fi
  got=$(dry_run_packages "$file" test)
  if [ "$got" = "$(sorted "${test[@]}")" ]; then pass; else
    fail "$id $version test set: got '$got', expected '$(sorted "${test[@]}")'"
  fi
  got=$(TWK_OS_RELEASE=$file bash scripts/install-deps.sh --dry-run)
  if grep -qx "release: $id $version" <<< "$got"; then pass; else
    fail "$id $version: the dry run does not name the release: '$got'"
  fi
  # The browser test's npm package, pinned, with the test set only.
  if grep -qx "npm packages (tests/web): playwright-core@1.61.1" <<< "$got"; then pass; else
    fail "$id $version: the test set does not name the pinned npm package: '$got'"
  fi
  got=$(TWK_OS_RELEASE=$file bash scripts/install-deps.sh --dry-run --run)
  if ! grep -q "^npm packages" <<< "$got"; then pass; else
    fail "$id $version: the run set names npm packages: '$got'"
  fi
}

check_release debian 12 libjpeg62-turbo-dev libclang-rt-14-dev chromium
check_release debian 13 libjpeg62-turbo-dev libclang-rt-19-dev chromium
check_release ubuntu 22.04 libjpeg-turbo8-dev libclang-common-14-dev chromium-browser
check_release ubuntu 24.04 libjpeg-turbo8-dev libclang-rt-18-dev chromium-browser

# Releases without a row, and a file that would run a command if it were sourced, fail with
# the list of known releases; nothing of the file is executed.
printf 'ID=debian\nVERSION_ID="11"\n' > "$work/old"
printf 'ID=fedora\nVERSION_ID="40"\n' > "$work/other"
printf 'ID="$(touch %s/ran)"\nVERSION_ID=`touch %s/ran`\n' "$work" "$work" > "$work/hostile"
for f in old other hostile; do
  out=$(TWK_OS_RELEASE=$work/$f bash scripts/install-deps.sh --dry-run 2>&1)
  status=$?
  if [ $status -eq 1 ] && grep -q "no package names" <<< "$out" && grep -q "debian 12" <<< "$out"
  then pass; else fail "release file '$f': status $status, output '$out'"; fi
done
if [ ! -e "$work/ran" ]; then pass; else fail "a command in the release file was run"; fi
if TWK_OS_RELEASE=$work/missing bash scripts/install-deps.sh --dry-run > /dev/null 2>&1; then
  fail "a missing release file was accepted"
else pass; fi
if bash scripts/install-deps.sh --frobnicate > /dev/null 2>&1; then
  fail "an unknown argument was accepted"
else pass; fi

# The npm package the dry run names is the version tests/web's lock file pins.
locked=$(sed -n '/"node_modules\/playwright-core": {/,/}/s/^ *"version": "\(.*\)",$/\1/p' \
  tests/web/package-lock.json)
if [ "$locked" = 1.61.1 ]; then pass; else fail "tests/web/package-lock.json pins playwright-core '$locked'"; fi

# Single quotes and no quotes are both os-release syntax.
printf "ID='ubuntu'\nVERSION_ID=24.04\n" > "$work/quotes"
out=$(TWK_OS_RELEASE=$work/quotes bash scripts/install-deps.sh --dry-run)
if grep -q libclang-rt-18-dev <<< "$out"; then pass; else fail "unusual quoting: '$out'"; fi

if [ "${1:-}" = "--apt" ]; then
  # This machine's own release: every name of both sets is a package apt can install.
  for p in $(bash scripts/install-deps.sh --dry-run --test | sed -n 's/^packages: //p'); do
    if apt-cache show "$p" > /dev/null 2>&1; then pass; else fail "apt knows no package $p"; fi
  done
fi

echo "install-deps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
