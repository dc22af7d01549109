#!/usr/bin/env bash
# Packs every program of the shared corpus (../shared/corpus/msdos4 beside the source
# tree) with zarpack's default codec and with --best, checks in the host that --test
# accepts each and -d gives the original back byte for byte, then runs the originals
# and both packed sets under DOSBox (headless, in parallel) with no arguments and
# standard input from NUL, and compares what they print.
#
#   dosbox_corpus.sh ZARPACK CORPUS_DIR
set -euo pipefail

zarpack=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/../../tools/zarpack/dosbox.sh"
. "$(dirname "$0")/corpus.sh"
corpus_programs "$2"
command -v dosbox >/dev/null || fail "dosbox is not installed (Debian package dosbox)"

# Programs that wait for input run alone, stopped after a while.
waiting=(LINK MASM)
# One that prints memory it never set, left there by the programs before it: it runs
# alone, and only the length of its output is compared.
length_only=BUILDMSG
alone=("${waiting[@]}" "$length_only")
# The new-style program zarpack refuses.
refused=LIB

work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-corpus.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p -- "$work/home"
sets=(plain fast best)

names=()
for path in "$corpus"/*.EXE; do
    name=$(basename "$path" .EXE)
    if [ "$name" = "$refused" ]; then
        mkdir -p "$work/refused"
        cp -- "$path" "$work/refused/"
        chmod u+w "$work/refused/$name.EXE"
        out=$(cd "$work/refused" && "$zarpack" "$name.EXE" 2>&1) && fail "$name.EXE was packed: $out"
        [[ $out == *"new-style (NE)"* ]] || fail "$name.EXE refused for another reason: $out"
        continue
    fi
    names+=("$name")
done

# Packs NAME with the given flags into set SET; --test and -d must give the original.
pack() {
    local set=$1 name=$2 flags=$3
    local src="$work/src-$set" packed="$work/packed-$set"
    mkdir -p -- "$src" "$packed" "$work/$set" "$work/undo-$set"
    cp -- "$corpus/$name.EXE" "$src/$name.EXE"
    chmod u+w "$src/$name.EXE"
    (cd -- "$work/$set" && "$zarpack" $flags "$src/$name.EXE" > /dev/null) || fail "zarpack $flags refused $name.EXE"
    "$zarpack" --test "$work/$set/$name.EXE" "$src/$name.old" > /dev/null || fail "--test rejects $set $name.EXE"
    cp -- "$work/$set/$name.EXE" "$packed/$name.EXE"
    (cd -- "$work/undo-$set" && "$zarpack" -d "$packed/$name.EXE" > /dev/null) || fail "-d refused $set $name.EXE"
    cmp -s -- "$work/undo-$set/$name.EXE" "$corpus/$name.EXE" || fail "-d of $set $name.EXE is not the original"
    cmp -s -- "$packed/$name.old" "$work/$set/$name.EXE" || fail "-d did not keep the packed $name.EXE as $name.old"
}
mkdir -p -- "$work/plain"
for name in "${names[@]}"; do
    cp -- "$corpus/$name.EXE" "$work/plain/"
    pack fast "$name" ""
    pack best "$name" --best
done

# A fixed emulated speed: DOSBox then sleeps between slices instead of taking a whole
# core each, so the parallel runs leave room for the other tests.
dosbox_conf "$work/dosbox.conf" "fixed 30000"

in_list() { local w want=$1; shift; for w in "$@"; do [ "$w" = "$want" ] && return 0; done; return 1; }
is_waiting() { in_list "$1" "${waiting[@]}"; }

# Runs the listed programs of one folder in one DOSBox; a time limit ends those that wait.
run() {
    local dir=$1 limit=$2 tag=$3
    shift 3
    {
        printf '@echo off\r\n'
        for name in "$@"; do
            printf '%s.EXE < NUL > %s.OUT\r\n' "$name" "$name"
            errorlevel_ladder "$name" 16
        done
    } > "$dir/RUN$tag.BAT"
    dosbox_run "$work/home" "$work/dosbox.conf" "$dir" "$limit" "call RUN$tag.BAT" "$dir/dosbox$tag.log" || true
}

pids=()
for set in "${sets[@]}"; do
    quick=()
    for name in "${names[@]}"; do in_list "$name" "${alone[@]}" || quick+=("$name"); done
    run "$work/$set" 120 Q "${quick[@]}" &
    pids+=($!)
    for k in "${!alone[@]}"; do
        run "$work/$set" 12 "$k" "${alone[$k]}" &
        pids+=($!)
    done
done
for pid in "${pids[@]}"; do wait "$pid"; done

for name in "${names[@]}"; do
    [ -f "$work/plain/$name.OUT" ] || fail "the original $name.EXE left no output (did DOSBox run?)"
    for set in fast best; do
        [ -f "$work/$set/$name.OUT" ] || fail "$set $name.EXE left no output"
        if ! is_waiting "$name"; then
            [ -f "$work/$set/$name.RC" ] || fail "$set $name.EXE left no exit code"
            cmp -s -- "$work/plain/$name.RC" "$work/$set/$name.RC" ||
                fail "$set $name.EXE exits with $(tr -d ' \r\n' < "$work/$set/$name.RC"), the original with $(tr -d ' \r\n' < "$work/plain/$name.RC")"
        fi
        if [ "$name" = "$length_only" ]; then
            [ "$(wc -c < "$work/plain/$name.OUT")" = "$(wc -c < "$work/$set/$name.OUT")" ] ||
                fail "$set $name.EXE prints a different length when packed"
        else
            cmp -- "$work/plain/$name.OUT" "$work/$set/$name.OUT" || fail "$set $name.EXE prints differently when packed"
        fi
    done
done
printed=0
for name in "${names[@]}"; do [ -s "$work/plain/$name.OUT" ] && printed=$((printed + 1)); done
[ "$printed" -ge $((${#names[@]} / 2)) ] || fail "only $printed programs printed anything: is DOSBox running them?"
echo "OK: ${#names[@]} corpus programs print the same packed (default and --best); $printed of them print something"
