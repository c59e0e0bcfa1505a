# cmake --install puts the program, its manual page, the README and the
# example files under a prefix, and nothing else; the installed program
# runs. Arguments: the build folder, the source folder.
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
expected=$(
  {
    echo bin/tonekey
    echo share/man/man1/tonekey.1
    echo share/doc/tonekey/README.md
    for example in "$source"/examples/*; do echo "share/doc/tonekey/examples/$(basename "$example")"; done
  } | sort
)
installed=$(cd "$prefix" && find . -type f | sed 's#^\./##' | sort)
[ "$installed" = "$expected" ] || fail "installed files:
$installed
expected:
$expected"
[ -x "$prefix/bin/tonekey" ] || fail "bin/tonekey is not executable"
[ "$("$prefix/bin/tonekey" --version)" = "$("$build/tonekey" --version)" ] || fail "the installed program does not run"
cmp -s "$prefix/share/man/man1/tonekey.1" "$source/doc/tonekey.1" || fail "the manual page differs"
for example in "$source"/examples/*; do
  cmp -s "$example" "$prefix/share/doc/tonekey/examples/$(basename "$example")" || fail "$(basename "$example") differs"
done
echo "PASS"
