#!/usr/bin/env bash
# The zarpack command line: the conventions of a Debian command (a table), a DOS path
# through the drive table, several programs in one call, refusals that change nothing
# and say why in one line on standard error, and --test.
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

listing() { (cd -- "$work" && find c cur -type f -exec md5sum {} + | sort); }

# Runs zarpack in the current folder and keeps what it wrote on each stream.
run() {
    set +e
    (cd -- "$work/cur" && "$zarpack" "$@") > "$work/out" 2> "$work/err"
    status=$?
    set -e
}

# The conventions, each row: exit status, the stream that must carry TEXT (the other
# stays empty), TEXT, and the arguments. None of them may change a file.
conventions() {
    local want stream text other before
    while IFS='|' read -r want stream text args; do
        [ -n "$want" ] || continue
        eval "set -- $args"
        before=$(listing)
        run "$@"
        [ "$status" -eq "$want" ] || fail "zarpack $args: exit $status, not $want"
        other=err
        [ "$stream" = err ] && other=out
        grep -qF -- "$text" "$work/$stream" || fail "zarpack $args: expected '$text' on std$stream: $(cat "$work/$stream")"
        [ ! -s "$work/$other" ] || fail "zarpack $args: wrote on std$other: $(cat "$work/$other")"
        [ "$(listing)" = "$before" ] || fail "zarpack $args changed files"
    done
}
conventions <<'TABLE'
0|out|Usage: zarpack [--best] PROGRAM...|--help
0|out|Usage: zarpack [--best] PROGRAM...|-h
0|out|-d, --decompress|--help
0|out|zarpack (zarnith) 1.|--version
0|out|zarpack (zarnith) 1.|-V
0|out|zarpack (zarnith) 1.|--vers
0|out|Usage: zarpack|'C:\GAMES\CALC.EXE' --help
2|err|zarpack: no program named|
2|err|zarpack: no program named|--
2|err|zarpack: no program named|--best
2|err|zarpack: no packed program named|-d
2|err|zarpack: unknown option --frob|--frob 'C:\GAMES\CALC.EXE'
2|err|zarpack: unknown option -x|-dx 'C:\GAMES\CALC.EXE'
2|err|zarpack: option --best takes no value|--best=9 'C:\GAMES\CALC.EXE'
2|err|Try 'zarpack --help' for more information.|-q
2|err|zarpack: --test takes two programs|--test 'C:\GAMES\CALC.EXE'
2|err|zarpack: --test takes two programs|-t A.EXE B.EXE C.EXE
2|err|zarpack: -d and --test exclude each other|-d --test A.EXE B.EXE
2|err|zarpack: --best applies to packing only|--best -d A.EXE
2|err|zarpack: an empty program name|''
1|err|zarpack: NOPE.EXE not packed: cannot find NOPE.EXE|NOPE.EXE
1|err|not packed: Q: names no drive|'Q:\GAMES\CALC.EXE'
1|err|not packed: C:\..\CALC.EXE leaves its drive|'C:\..\CALC.EXE'
1|err|not packed: ..\c\games\CALC.EXE leaves its drive|'..\c\games\CALC.EXE'
1|err|not packed: C:\GAMES\..\..\X.EXE leaves its drive|'C:\GAMES\..\..\X.EXE'
1|err|not packed: cannot find C:\GAMES\..\X.EXE|'C:\GAMES\..\X.EXE'
1|err|not unpacked: not packed by zarpack|-d 'C:\GAMES\CALC.EXE'
1|err|C:\GAMES is a directory|'C:\GAMES'
2|err|zarpack: cannot find C:\NONE.EXE|--test 'C:\NONE.EXE' 'C:\GAMES\CALC.EXE'
TABLE

# One line each, for the DOS screen: CR LF at its end.
run NOPE.EXE
[ "$(wc -l < "$work/err")" -eq 1 ] && [ "$(tail -c 2 "$work/err" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
    fail "a report is not one line ending in CR LF: $(od -c "$work/err" | head -3)"

# Packing by DOS path: the host name is in small letters, the DOS name in capitals.
run 'C:\GAMES\HELLO.EXE'
[ "$status" -eq 0 ] && grep -q "^zarpack: HELLO.EXE packed .*, backup HELLO.old" "$work/out" && [ ! -s "$work/err" ] ||
    fail "HELLO.EXE not packed (exit $status): $(cat "$work/out" "$work/err")"
[ -f "$work/cur/HELLO.EXE" ] || fail "no HELLO.EXE in the current folder"
cmp -s -- "$work/c/games/HELLO.old" "$samples/HELLO.EXE" || fail "HELLO.old is not the original"
[ ! -e "$work/c/games/hello.exe" ] || fail "the original is still there under its name"
run --test "$work/cur/HELLO.EXE" 'C:\GAMES\HELLO.old'
[ "$status" -eq 0 ] && grep -q "^zarpack: OK:" "$work/out" || fail "--test: exit $status: $(cat "$work/out" "$work/err")"

# -d gives the original back under its name; the packed copy becomes HELLO.old beside it.
mkdir -p -- "$work/undo"
cp -- "$work/cur/HELLO.EXE" "$work/undo/HELLO.EXE"
(cd -- "$work/undo" && "$zarpack" --decompress HELLO.EXE > /dev/null) || fail "-d refused HELLO.EXE"
cmp -s -- "$work/undo/HELLO.EXE" "$samples/HELLO.EXE" || fail "-d did not give the original back"
cmp -s -- "$work/undo/HELLO.old" "$work/cur/HELLO.EXE" || fail "-d did not keep the packed file as HELLO.old"
rm -rf -- "$work/undo"

# Several programs in one call, an option after them and one that cannot be packed among
# them: the others are packed, each gets its line, and the status says one failed.
cp -- "$samples/LEDGER.EXE" "$work/c/games/LEDGER.EXE"
run 'C:\GAMES\CALC.EXE' 'C:\GAMES\NOPE.EXE' 'C:\GAMES\LEDGER.EXE' --best
[ "$status" -eq 1 ] || fail "three programs, one missing: exit $status"
grep -q "CALC.EXE packed" "$work/out" && grep -q "LEDGER.EXE packed" "$work/out" && [ "$(wc -l < "$work/out")" -eq 2 ] ||
    fail "three programs: $(cat "$work/out")"
grep -q "NOPE.EXE not packed: cannot find" "$work/err" && [ "$(wc -l < "$work/err")" -eq 1 ] ||
    fail "three programs: $(cat "$work/err")"
for name in CALC LEDGER; do
    run --test "$name.EXE" "C:\\GAMES\\$name.old"
    [ "$status" -eq 0 ] || fail "--test $name.EXE after packing several: $(cat "$work/err")"
    mv -- "$work/c/games/$name.old" "$work/c/games/$name.EXE"
    rm -- "$work/cur/$name.EXE"
done

# "--" ends the options: a program whose name starts with "-", packed in its own folder.
cp -- "$samples/CALC.EXE" "$work/cur/-CALC.EXE"
run -CALC.EXE
[ "$status" -eq 2 ] && grep -q "unknown option -C" "$work/err" || fail "-CALC.EXE without --: exit $status"
run -- -CALC.EXE
[ "$status" -eq 0 ] && grep -q -- "-CALC.EXE packed" "$work/out" || fail "-- -CALC.EXE: exit $status: $(cat "$work/err")"
cmp -s -- "$work/cur/-CALC.old" "$samples/CALC.EXE" || fail "-- -CALC.EXE: -CALC.old is not the original"
rm -- "$work/cur/-CALC.EXE" "$work/cur/-CALC.old"

# -d and --test on every level, for a program with and without an overlay: --test accepts
# the packed program against its original only, -d gives the original back byte for byte.
mkdir -p -- "$work/levels"
cp -- "$samples/ATLAS.EXE" "$work/levels/PLAIN.EXE"
{ cat -- "$samples/ATLAS.EXE"; head -c 70000 /dev/urandom; } > "$work/levels/OVERLAY.EXE"
declare -A sizes=()
for level in default --best; do
    flags=()
    [ "$level" = default ] || flags=("$level")
    for shape in PLAIN OVERLAY; do
        at=$work/levels/$level-$shape
        mkdir -p -- "$at/src" "$at/packed" "$at/undo"
        cp -- "$work/levels/$shape.EXE" "$at/src/$shape.EXE"
        (cd -- "$at/packed" && "$zarpack" "${flags[@]}" "$at/src/$shape.EXE" > /dev/null) || fail "$level $shape not packed"
        "$zarpack" --test "$at/packed/$shape.EXE" "$at/src/$shape.old" > /dev/null || fail "--test rejects $level $shape"
        other=PLAIN
        [ "$shape" = PLAIN ] && other=OVERLAY
        set +e
        "$zarpack" --test "$at/packed/$shape.EXE" "$work/levels/$other.EXE" > /dev/null 2> "$work/err"
        status=$?
        set -e
        [ "$status" -eq 1 ] && grep -q MISMATCH "$work/err" || fail "--test takes $level $shape for $other (exit $status)"
        (cd -- "$at/undo" && "$zarpack" -d "$at/packed/$shape.EXE" > /dev/null) || fail "-d refused $level $shape"
        cmp -s -- "$at/undo/$shape.EXE" "$work/levels/$shape.EXE" || fail "-d of $level $shape is not the original"
        sizes[$level-$shape]=$(stat -c %s "$at/packed/$shape.old")
    done
done
# The levels wrote different streams, so each expander was tried.
[ "${sizes[default-PLAIN]}" -ne "${sizes[--best-PLAIN]}" ] || fail "--best wrote what the default writes"

before=$(listing)
run 'C:\GAMES\HELLO.EXE'
[ "$status" -eq 1 ] && grep -q "cannot find" "$work/err" || fail "a packed-away program: exit $status"
run "$work/cur/HELLO.EXE"
[ "$status" -eq 1 ] && grep -q "already packed" "$work/err" || fail "a packed program packed again: exit $status"
run --test "$work/cur/HELLO.EXE" "$work/c/games/CALC.EXE"
[ "$status" -eq 1 ] && grep -q "MISMATCH: HELLO.EXE does not expand to CALC.EXE: " "$work/err" ||
    fail "--test of two programs: exit $status, $(cat -- "$work/err")"
[ "$(listing)" = "$before" ] || fail "a refusal changed files"
# A packed HELLO.EXE stands in the current folder: another HELLO.EXE may not replace it.
cp -- "$samples/HELLO.EXE" "$work/c/HELLO.EXE"
before=$(listing)
run 'C:\HELLO.EXE'
[ "$status" -eq 1 ] && grep -q "in the way" "$work/err" || fail "a name taken in the current folder: exit $status"
[ "$(listing)" = "$before" ] || fail "a refusal changed files"
echo "OK: command line"
