#!/usr/bin/env bash
# install_test.sh tree|deb BUILD_DIR
#   tree: installs the build into a temporary prefix and checks the files it put there,
#         that the programs start and that the manual pages format without a warning.
#   deb:  builds the Debian package and checks its files, that it depends on the
#         shared libraries the programs need, and (where lintian is installed) that
#         lintian finds nothing in it.
set -euo pipefail
mode=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnith-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Every file an install makes, below the prefix.
expected="bin/zarnith
bin/zarpack
share/doc/zarnith/README.md
share/doc/zarnith/changelog.gz
share/doc/zarnith/copyright
share/doc/zarnith/docs/configuration.md
share/doc/zarnith/docs/images/about-box.png
share/doc/zarnith/docs/images/batch-compressing.png
share/doc/zarnith/docs/images/batch-workwindow.png
share/doc/zarnith/docs/images/options-screen.png
share/doc/zarnith/examples/zarsetup.cnf
share/man/man1/zarnith.1.gz
share/man/man1/zarpack.1.gz"

fail() { echo "FAIL: $*" >&2; exit 1; }

same_list() {  # what, expected, got
  if [ "$2" != "$3" ]; then
    diff <(echo "$2") <(echo "$3") >&2 || true
    fail "$1 differ from the expected list (< expected, > got)"
  fi
}

case "$mode" in
tree)
  cmake --install "$build" --prefix "$work/usr" >/dev/null
  got=$(cd "$work/usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  same_list "installed files" "$expected" "$got"
  for p in zarnith zarpack; do
    [ -x "$work/usr/bin/$p" ] || fail "bin/$p is not executable"
  done
  version=$("$work/usr/bin/zarnith" --version)
  [[ "$version" == "zarnith "[0-9]* ]] || fail "installed zarnith --version printed '$version'"
  status=0
  "$work/usr/bin/zarpack" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "installed zarpack without arguments ended with $status, not 2"
  if command -v man >/dev/null; then
    for page in zarnith zarpack; do
      warnings=$(MANWIDTH=80 man --warnings -l "$work/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "$page.1: $warnings"
      MANWIDTH=80 man -l "$work/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "EXIT STATUS" ||
        fail "$page.1 does not format"
    done
  fi
  # Every picture the README shows is installed beside it.
  for picture in $(grep -o 'docs/images/[a-z-]*\.png' "$work/usr/share/doc/zarnith/README.md" | sort -u); do
    [ -f "$work/usr/share/doc/zarnith/$picture" ] || fail "the README shows $picture, which is not installed"
  done
  # The example names the zarpack this install put in place, and Zarnith reads it as such.
  example=$work/usr/share/doc/zarnith/examples/zarsetup.cnf
  [ "$(grep -v '^[# -]' "$example" | head -1)" = "$work/usr/bin/zarpack" ] ||
    fail "the example zarsetup.cnf does not name $work/usr/bin/zarpack"
  help=$("$work/usr/bin/zarnith" --help)
  [[ "$help" == *"zarpack is $work/usr/bin/zarpack."* ]] || fail "--help does not say where zarpack is: $help"
  ;;
deb)
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
  debs=("$work"/out/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
  deb=${debs[0]}
  got=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort)
  same_list "packaged files" "$expected" "$got"
  [ "$(dpkg-deb -f "$deb" Package)" = zarnith ] || fail "the package is not named zarnith"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libvterm0; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends '$depends' lacks $lib"
  done
  [[ "$depends" == *libncursesw6* || "$depends" == *libtinfo6* ]] || fail "Depends '$depends' lacks ncurses"
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  [[ "$maintainer" == *"<"*"@"*">" && "$maintainer" != *localhost* ]] || fail "the maintainer is '$maintainer'"
  [ "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/zarnith/examples/zarsetup.cnf | grep -v '^[# -]' |
      head -1)" = /usr/bin/zarpack ] || fail "the packaged example zarsetup.cnf does not name /usr/bin/zarpack"
  if command -v lintian >/dev/null; then
    said=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [ -z "$said" ] || fail "lintian: $said"
  else
    echo "lintian is not installed: the package was not checked with it"
  fi
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
