# The Debian package (cpack -G DEB): lintian finds neither error nor
# warning; the version is project()'s, in the control file, in the Debian
# changelog and in the manual page's footer; the copyright file carries the
# licence of LICENSE; the manual page is compressed and names the package's
# folders; the program is hardened as Debian builds are (PIE, relocations
# read-only and bound at start, stack protector, checked string functions).
# And its dependencies: as dpkg-shlibdeps finds them in the binary, and, for
# each library the binary loads at run time (a library name among its
# strings that it does not need to start), the package that holds that
# library among the recommended or required ones, so that an installed
# package still gets sound and audio files.
# Arguments: the build folder, the version in project(), the source folder,
# and the sanitizer the build uses, if any.
set -euo pipefail
build=$1
version=$2
source=$3
sanitizer=${4:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Under a strict umask, which must not show in the package's folders.
(umask 077 && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$out/cpack.log")"
deb=$(ls "$out"/tonekey_*.deb)
root="$out/root"
dpkg-deb -x "$deb" "$root"
doc="$root/usr/share/doc/tonekey"
bin="$root/usr/bin/tonekey"

# lintian, where it is installed (scripts/install-deps installs it).
if command -v lintian >/dev/null; then
  tags=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
  if grep -qE '^[EW]: ' <<<"$tags"; then fail "lintian:
$tags"; fi
else
  echo "lintian is not installed: its checks are skipped" >&2
fi

# One version throughout.
package_version=$(dpkg-deb -f "$deb" Version)
[[ "$package_version" == "$version"-* ]] || fail "the package's version $package_version is not that of project(), $version"
changelog="$doc/changelog.Debian.gz"
[ -f "$changelog" ] || fail "no Debian changelog"
gzip -dc "$changelog" >"$out/changelog"
changelog_version=$(dpkg-parsechangelog -l "$out/changelog" -S Version)
[ "$changelog_version" = "$package_version" ] ||
  fail "the Debian changelog's version $changelog_version is not the package's, $package_version"
# Its date as RFC 5322 writes it, the weekday that of the day.
changelog_date=$(dpkg-parsechangelog -l "$out/changelog" -S Date)
[ "$(LC_ALL=C date -u -R -d "$changelog_date" 2>/dev/null)" = "$changelog_date" ] ||
  fail "the Debian changelog's date is not one: $changelog_date"
man="$root/usr/share/man/man1/tonekey.1.gz"
[ -f "$man" ] || fail "no compressed manual page"
page=$(gzip -dc "$man")
grep -qxF ".TH TONEKEY 1 $(awk '$1==".TH"{print $4}' "$source/doc/tonekey.1") \"tonekey $version\" \"User Commands\"" <<<"$page" ||
  fail "the manual page's footer does not carry the version $version: $(grep '^\.TH' <<<"$page")"
grep -qF '/usr/share/doc/tonekey/examples/' <<<"$page" || fail "the manual page does not name /usr/share/doc/tonekey/examples/"
[ "$("$bin" --version)" = "tonekey $version" ] || fail "the packaged program's --version: $("$bin" --version)"

# The copyright file: machine-readable, with the licence of LICENSE.
copyright="$doc/copyright"
[ -f "$copyright" ] || fail "no copyright file"
head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format: $(head -n 1 "$copyright")"
# The stand-alone licence paragraph: after a blank line, its text indented.
licence=$(awk 'prev == "" && $0 == "License: Expat" {body = 1; prev = $0; next} body {print} {prev = $0}' "$copyright" |
  sed 's/^ //; s/^\.$//')
[ "$licence" = "$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")" ] ||
  fail "the copyright file's licence text differs from LICENSE:
$licence"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "the copyright file does not name $holder"

# Hardening.
readelf -h "$bin" | grep -qE 'Type: +DYN' || fail "not a position-independent executable: $(readelf -h "$bin" | grep Type)"
dynamic=$(readelf -d "$bin")
grep -qE 'FLAGS_1.*\bPIE\b' <<<"$dynamic" || fail "no PIE flag"
grep -qE '\(FLAGS\).*\bBIND_NOW\b|FLAGS_1.*\bNOW\b' <<<"$dynamic" || fail "relocations are not bound at start (no BIND_NOW)"
readelf -l -W "$bin" | grep -q GNU_RELRO || fail "no read-only relocations (RELRO)"
imported=$(readelf --dyn-syms -W "$bin" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}' | sort -u)
grep -qx __stack_chk_fail <<<"$imported" || fail "no stack protector"
# A sanitizer checks the accesses itself, and the build leaves the checked
# functions out.
if [ -z "$sanitizer" ]; then
  grep -E '^__[a-z]+_chk$' <<<"$imported" | grep -qvx __stack_chk_fail || fail "no checked (fortified) function"
  # Fortified, the printf family is always the checked one.
  unchecked=$(grep -xE 'v?(f|s|sn)?printf' <<<"$imported" || true)
  [ -z "$unchecked" ] || fail "printf functions that are not the checked ones: $unchecked"
fi

# Dependencies.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q "libncursesw6" <<<"$depends" || fail "Depends lacks what the binary links: $depends"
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
