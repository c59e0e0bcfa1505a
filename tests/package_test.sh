# The Debian package (cpack -G DEB): its dependencies as dpkg-shlibdeps
# finds them in the binary, and, for each library the binary loads at run
# time (a library name among its strings that it does not need to start),
# the package that holds that library among the recommended or required
# ones, so that an installed package still gets sound and audio files.
# Arguments: the build folder.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || fail "cpack: $(cat "$out/cpack.log")"
deb=$(ls "$out"/tonekey_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q "libncursesw6" <<<"$depends" || fail "Depends lacks what the binary links: $depends"
bin="$out/root/usr/bin/tonekey"
dpkg-deb -x "$deb" "$out/root"
needed=$(readelf -d "$bin" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
loaded=$(strings -a "$bin" | grep -xE 'lib[a-z0-9_+-]+\.so\.[0-9]+' | sort -u | grep -vxF "$needed" || true)
[ -n "$loaded" ] || fail "no library loaded at run time named in the binary"
for soname in $loaded; do
  package=$(dpkg -S "*/$soname" 2>/dev/null | head -n 1 | cut -d: -f1)
  [ -n "$package" ] || fail "no installed package holds $soname"
  grep -qE "(^|, )$package( |,|$)" <<<"$depends, $recommends" ||
    fail "$soname ($package) is loaded at run time but neither required nor recommended: Depends: $depends; Recommends: $recommends"
  if grep -qE "(^|, )$package( |,|$)" <<<"$depends"; then fail "$package is required, but the station starts without it"; fi
done
echo "PASS"
