# Sourced by the benchmark's script tests: reads PROGRAM and DATA from the arguments,
# skips (exit status 77, or a failure under TWK_NO_SKIP) without python3 or without the
# generated pack, and makes a scratch folder $dir that is removed on exit.
# shellcheck shell=bash
test_name=$(basename "$0")
program=${1:?usage: $test_name PROGRAM DATA}
data=${2:?usage: $test_name PROGRAM DATA}
program=$(realpath "$program")
data=$(realpath -m "$data")
skip() {
    echo "skipped: $*"
    [[ -n ${TWK_NO_SKIP:-} ]] && exit 1
    exit 77
}
command -v python3 >/dev/null 2>&1 || skip "no python3"
[[ -f $data ]] || skip "$data was not generated"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
