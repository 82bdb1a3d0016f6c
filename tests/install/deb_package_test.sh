#!/usr/bin/env bash
# Builds the .deb with CPack, checks that its dependencies came from dpkg-shlibdeps and
# that it carries the desktop files, that lintian finds no error or warning in it,
# unpacks it into a throw-away root and runs the launcher from there without a display:
# it must say "Error: ..." and exit with 1. (scripts/package installs it with apt on a
# clean Debian root, which needs Debian's archive, so it is not among the tests.)
set -euo pipefail
build=$1
cpack=${2:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
deb=$(ls "$work"/out/*.deb)
[ -f "$deb" ] || fail "no .deb was written"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# libgl1 and libegl1 are named by hand: SDL loads OpenGL at run time.
for library in libc6 libsdl2 libcurl4 libgl1 libegl1; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library (dpkg-shlibdeps did not run?)"
done
[ "$(dpkg-deb --field "$deb" Package)" = emberfallow-launcher ] || fail "wrong package name"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/games/emberfallow-launcher \
            ./usr/share/man/man6/emberfallow-launcher.6.gz \
            ./usr/share/doc/emberfallow-launcher/changelog.gz \
            ./usr/share/doc/emberfallow-launcher/copyright \
            ./usr/share/applications/online.emberfallow.Launcher.desktop \
            ./usr/share/metainfo/online.emberfallow.Launcher.metainfo.xml \
            ./usr/share/icons/hicolor/256x256/apps/online.emberfallow.Launcher.png; do
  grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian found errors or warnings"; }
  echo "lintian: no errors, no warnings"
else
  fail "lintian is missing (scripts/setup installs it)"
fi

dpkg -x "$deb" "$work/root"
mkdir -p "$work/home"
status=0
env -i PATH=/usr/bin:/bin HOME="$work/home" \
  ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} \
  "$work/root/usr/games/emberfallow-launcher" >"$work/stdout" 2>"$work/stderr" || status=$?
[ "$status" -eq 1 ] || { cat "$work/stderr" >&2; fail "exit status $status without a display, expected 1"; }
# The display libraries may print their own complaints first; the launcher's line is
# the one starting with "Error: ".
grep -q '^Error: .' "$work/stderr" || { cat "$work/stderr" >&2; fail "no 'Error: ...' line"; }
echo "the unpacked launcher answers without a display: $(grep '^Error: ' "$work/stderr")"
