#!/usr/bin/env bash
# The Debian package end to end: cpack makes it from the build folder; its file list holds
# the program and tools on the path, the pack and readme in the share folder, the desktop
# entry, the icon, the manual page and the package's copyright and changelog; lintian (when
# installed) reports no error; unpacked into a scratch root (never installed), the
# program plays from an empty folder with the pack beside it and twkpack lists that pack;
# the program's manual page documents every option --help lists, and each tool's page
# every command and option of that tool's usage text.
#
#   package_test.sh BUILD     exit 0 pass, 1 fail, 77 skipped (a tool is missing)
set -uo pipefail
build=$1
fail=0
problem() {
    echo "FAIL: $*" >&2
    fail=1
}
skip() {
    if [[ -n ${TWK_NO_SKIP:-} ]]; then
        echo "FAIL: $1 (TWK_NO_SKIP is set)" >&2
        exit 1
    fi
    echo "SKIP: $1"
    exit 77
}
command -v cpack >/dev/null || skip "cpack is not installed"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
[[ -f $build/CPackConfig.cmake && -f $build/data.dat ]] || skip "$build is not a whole build"

tmp=$(mktemp -d /tmp/twk_package_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    problem "cpack failed"
    exit 1
fi
debs=("$tmp"/out/tarnwick_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { problem "cpack made no tarnwick_*.deb"; exit 1; }

# The file list: the files that must be there, and nothing outside /usr.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' >"$tmp/files"
for f in /usr/bin/tarnwick /usr/bin/twkpack /usr/bin/twksheet /usr/bin/twkwav \
    /usr/share/tarnwick/data.dat /usr/share/tarnwick/readme.txt \
    /usr/share/applications/tarnwick.desktop \
    /usr/share/icons/hicolor/256x256/apps/tarnwick.png \
    /usr/share/man/man6/tarnwick.6.gz /usr/share/man/man1/twkpack.1.gz \
    /usr/share/man/man1/twksheet.1.gz /usr/share/man/man1/twkwav.1.gz \
    /usr/share/doc/tarnwick/copyright /usr/share/doc/tarnwick/changelog.gz; do
    grep -qxF "$f" "$tmp/files" || problem "the package has no $f"
done
grep -v '^/usr' "$tmp/files" | grep -v '^$' && problem "files outside /usr"

if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1
    if grep -q '^E:' "$tmp/lintian.txt"; then
        cat "$tmp/lintian.txt" >&2
        problem "lintian reports errors"
    fi
elif [[ -n ${TWK_NO_SKIP:-} ]]; then
    problem "lintian is not installed (TWK_NO_SKIP is set)"
fi

# Unpacked into a scratch root: the pack is the build's, the icon a 256 x 256 PNG, the
# desktop entry starts the program by name with the icon of that name.
root=$tmp/root
dpkg-deb -x "$deb" "$root" || { problem "dpkg-deb -x failed"; exit 1; }
cmp -s "$root/usr/share/tarnwick/data.dat" "$build/data.dat" || problem "the packed data.dat differs"
icon=$root/usr/share/icons/hicolor/256x256/apps/tarnwick.png
[[ $(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || problem "the icon is no PNG"
[[ $(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ') == " 0 0 1 0 0 0 1 0" ]] || problem "the icon is not 256 x 256"
desktop=$root/usr/share/applications/tarnwick.desktop
grep -qx 'Exec=tarnwick' "$desktop" || problem "the desktop entry does not start tarnwick"
grep -qx 'Icon=tarnwick' "$desktop" || problem "the desktop entry does not name the icon"

# The manual page names every option of --help.
"$root/usr/bin/tarnwick" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u >"$tmp/help-options"
gzip -dc "$root/usr/share/man/man6/tarnwick.6.gz" | sed 's/\\-/-/g' |
    grep -oE -- '--[a-z][a-z-]*' | sort -u >"$tmp/man-options"
[[ $(wc -l <"$tmp/help-options") -ge 15 ]] || problem "--help lists too few options"
missing=$(comm -23 "$tmp/help-options" "$tmp/man-options")
[[ -z $missing ]] || problem "the manual page lacks: $missing"

# Each tool's manual page: a page of section 1 under the tool's name, naming every option
# and (twkpack) giving an entry to every command its usage text lists. The usage text is what a tool prints
# when it is started without arguments (on standard error, exit status 2).
for tool in twkpack twksheet twkwav; do
    page=$root/usr/share/man/man1/$tool.1.gz
    [[ -f $page ]] || continue  # reported with the file list
    gzip -dc "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g' >"$tmp/$tool.man"
    grep -qE "^\.TH ${tool^^} 1 " "$tmp/$tool.man" || problem "$tool.1 is no section-1 page of $tool"
    "$root/usr/bin/$tool" >/dev/null 2>"$tmp/$tool.usage"
    status=$?
    [[ $status -eq 2 ]] || problem "$tool without arguments ended with $status, not 2"
    words=$(grep -oE -- '--[a-z][a-z-]*' "$tmp/$tool.usage" | sort -u)
    [[ $tool == twkpack ]] && words=$(sed -n "s/^.*twkpack \([a-z]*\) .*$/\1/p" "$tmp/$tool.usage")
    [[ -n $words ]] || problem "$tool's usage text names no option or command"
    for word in $words; do
        # A command has an entry of its own (a bold line that starts with it).
        pattern="(^|[^a-z-])$word([^a-z-]|\$)"
        [[ $word != --* ]] && pattern="^\.B $word( |\$)"
        grep -qE -- "$pattern" "$tmp/$tool.man" || problem "$tool.1 does not document $word"
    done
done

# The unpacked program, started from an empty folder with an empty home, plays two
# seconds of the show from the pack beside it (exit status 1: the show ended).
mkdir "$tmp/cwd" "$tmp/home"
(cd "$tmp/cwd" && env -u XDG_CONFIG_HOME HOME="$tmp/home" "$root/usr/bin/tarnwick" \
    --benchmark --seconds 2 >"$tmp/bench.txt" 2>&1)
status=$?
[[ $status -eq 1 ]] || { cat "$tmp/bench.txt" >&2; problem "tarnwick --benchmark ended with $status"; }
grep -q '^2.00 s of show at 60 frames per second' "$tmp/bench.txt" ||
    problem "no benchmark summary: $(cat "$tmp/bench.txt")"
# twkpack lists the installed pack: an entry per file, as the build's own listing.
"$root/usr/bin/twkpack" list "$root/usr/share/tarnwick/data.dat" >"$tmp/list.txt" 2>/dev/null ||
    problem "twkpack list failed"
"$build/tools/twkpack/twkpack" list "$build/data.dat" >"$tmp/list-build.txt" 2>/dev/null
[[ $(wc -l <"$tmp/list.txt") -ge 100 ]] || problem "twkpack lists $(wc -l <"$tmp/list.txt") entries"
cmp -s "$tmp/list.txt" "$tmp/list-build.txt" || problem "twkpack's listing differs from the build's"

[[ $fail -eq 0 ]] && echo "package $(basename "$deb"): $(wc -l <"$tmp/files") paths, all checks passed"
exit $fail
