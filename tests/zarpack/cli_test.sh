#!/usr/bin/env bash
# The zarpack command line: a DOS path through the drive table, refusals that change
# nothing and say why in one line, and --test.
#
#   cli_test.sh ZARPACK SAMPLE_DIR
set -euo pipefail
zarpack=$1
samples=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-cli.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p -- "$work/c/games" "$work/cur"
cp -- "$samples/HELLO.EXE" "$work/c/games/hello.exe"
cp -- "$samples/CALC.EXE" "$work/c/games/CALC.EXE"
export ZARNITH_DRIVE_C="$work/c"

listing() { (cd -- "$work" && find . -type f -exec md5sum {} + | sort); }

# Runs zarpack in the current folder; expects the exit status to be zero or not
# (ok / refused), exactly one line of output, and that line to contain TEXT.
expect() {
    local want=$1 text=$2 out status
    shift 2
    set +e
    out=$(cd -- "$work/cur" && "$zarpack" "$@")
    status=$?
    set -e
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "zarpack $*: not one line: $out"
    case $want in
        ok) [ "$status" -eq 0 ] || fail "zarpack $*: exit $status: $out" ;;
        refused) [ "$status" -ne 0 ] || fail "zarpack $*: exit 0 on a refusal: $out" ;;
    esac
    [[ $out == *"$text"* ]] || fail "zarpack $*: expected '$text' in: $out"
}

# Packing by DOS path: the host name is in small letters, the DOS name in capitals.
expect ok "HELLO.EXE packed" 'C:\GAMES\HELLO.EXE'
[ -f "$work/cur/HELLO.EXE" ] || fail "no HELLO.EXE in the current folder"
cmp -s -- "$work/c/games/HELLO.old" "$samples/HELLO.EXE" || fail "HELLO.old is not the original"
[ ! -e "$work/c/games/hello.exe" ] || fail "the original is still there under its name"
expect ok "OK:" --test "$work/cur/HELLO.EXE" 'C:\GAMES\HELLO.old'

# -d gives the original back under its name; the packed copy becomes HELLO.old beside it.
mkdir -p -- "$work/undo"
cp -- "$work/cur/HELLO.EXE" "$work/undo/HELLO.EXE"
(cd -- "$work/undo" && "$zarpack" -d HELLO.EXE > /dev/null) || fail "-d refused HELLO.EXE"
cmp -s -- "$work/undo/HELLO.EXE" "$samples/HELLO.EXE" || fail "-d did not give the original back"
cmp -s -- "$work/undo/HELLO.old" "$work/cur/HELLO.EXE" || fail "-d did not keep the packed file as HELLO.old"
rm -rf -- "$work/undo"
# --best packs too.
expect ok "CALC.EXE packed" --best 'C:\GAMES\CALC.EXE'
expect ok "OK:" --test "$work/cur/CALC.EXE" 'C:\GAMES\CALC.old'
mv -- "$work/c/games/CALC.old" "$work/c/games/CALC.EXE"
rm -- "$work/cur/CALC.EXE"

before=$(listing)
expect refused "cannot find" 'C:\GAMES\HELLO.EXE'
expect refused "not packed by zarpack" -d 'C:\GAMES\CALC.EXE'
expect refused "cannot find" 'Q:\GAMES\CALC.EXE'
expect refused "already packed" "$work/cur/HELLO.EXE"
expect refused "MISMATCH" --test "$work/cur/HELLO.EXE" "$work/c/games/CALC.EXE"
[ "$(listing)" = "$before" ] || fail "a refusal changed files"
# A packed HELLO.EXE stands in the current folder: another HELLO.EXE may not replace it.
cp -- "$samples/HELLO.EXE" "$work/c/HELLO.EXE"
before=$(listing)
expect refused "in the way" 'C:\HELLO.EXE'
[ "$(listing)" = "$before" ] || fail "a refusal changed files"
echo "OK: command line"
