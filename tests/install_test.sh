# cmake --install puts the program, its manual page (compressed), the
# README, the licence and the example files under a prefix, and nothing
# else; the installed program runs and tells project()'s version; the
# manual page names the folders of that prefix, whatever they hold, and
# carries the version in its footer.
# Arguments: the build folder, the source folder, the version in project().
set -euo pipefail
build=$1
source=$2
version=$3
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
# A hyphen is special in roff: the page must show it as typed.
prefix="$top/tone-key"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
expected=$(
  {
    echo bin/tonekey
    echo share/man/man1/tonekey.1.gz
    echo share/doc/tonekey/README.md
    echo share/doc/tonekey/LICENSE
    for example in "$source"/examples/*; do echo "share/doc/tonekey/examples/$(basename "$example")"; done
  } | sort
)
installed=$(cd "$prefix" && find . -type f | sed 's#^\./##' | sort)
[ "$installed" = "$expected" ] || fail "installed files:
$installed
expected:
$expected"
[ -x "$prefix/bin/tonekey" ] || fail "bin/tonekey is not executable"
shown_version=$("$prefix/bin/tonekey" --version) || fail "the installed program does not run"
[ "$shown_version" = "tonekey $version" ] || fail "--version tells '$shown_version', project() has $version"
for file in README.md LICENSE; do
  cmp -s "$source/$file" "$prefix/share/doc/tonekey/$file" || fail "$file differs"
done
for example in "$source"/examples/*; do
  cmp -s "$example" "$prefix/share/doc/tonekey/examples/$(basename "$example")" || fail "$(basename "$example") differs"
done

# The manual page: as in the source but for the folders and the version.
gzip -dc "$prefix/share/man/man1/tonekey.1.gz" >"$top/tonekey.1" || fail "the manual page is not gzip"
warnings=$(groff -man -ww -z "$top/tonekey.1" 2>&1) || fail "groff failed on the installed page: $warnings"
[ -z "$warnings" ] || fail "groff on the installed page: $warnings"
shown=$(groff -man -T utf8 -rLL=200n -P -cbou "$top/tonekey.1" 2>/dev/null)
for path in "$prefix/share/doc/tonekey/examples/" "setcap cap_sys_nice+ep $prefix/bin/tonekey"; do
  grep -qF -- "$path" <<<"$shown" || fail "the installed page does not show $path:
$(grep -E 'examples/|setcap' <<<"$shown")"
done
# In the roff itself each hyphen of a path is a minus sign (\-): a plain one
# may be drawn as a typographic hyphen, and a copied path would not work.
grep -qF -- "${prefix//-/\\-}/share/doc/tonekey/examples/" "$top/tonekey.1" ||
  fail "the installed page's roff does not write the hyphens of $prefix as \\-"
grep -F /usr/share/doc <<<"$shown" && fail "the installed page names /usr/share/doc"
grep -qE "^tonekey $version +[0-9-]+ +TONEKEY\(1\)$" <<<"$shown" || fail "the page's footer does not carry $version:
$(tail -n 1 <<<"$shown")"
changed=$(diff "$source/doc/tonekey.1" "$top/tonekey.1" | grep -c '^<' || true)
touched=$(grep -cE '/usr/share/doc/tonekey|/usr/bin/tonekey|^\.TH ' "$source/doc/tonekey.1")
[ "$changed" = "$touched" ] || fail "the installed page differs from the source on $changed lines, not only on the $touched that name folders or the version:
$(diff "$source/doc/tonekey.1" "$top/tonekey.1")"
echo "PASS"
