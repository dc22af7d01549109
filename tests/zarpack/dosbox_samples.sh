#!/usr/bin/env bash
# Packs every sample program with zarpack, runs the originals and the packed copies
# under DOSBox (headless) and compares what they print, the files they write and
# their exit codes. Each expected exit code is given as NAME=CODE. With --best, packs
# with --best; with --best-coded, also checks that the range-coded stream codes its
# offsets and gamma bits (its first byte is 1), the expander's slower form.
#
#   dosbox_samples.sh [--best | --best-coded] ZARPACK SAMPLE_DIR NAME=CODE...
set -euo pipefail

flags=()
coded=false
if [ "$1" = --best ] || [ "$1" = --best-coded ]; then
    [ "$1" = --best-coded ] && coded=true
    flags=(--best)
    shift
fi
zarpack=$1
samples=$2
shift 2

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/../../tools/zarpack/dosbox.sh"

command -v dosbox >/dev/null || fail "dosbox is not installed (Debian package dosbox)"
command -v timeout >/dev/null || fail "timeout is not available"

work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-dosbox.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p -- "$work/plain" "$work/packed" "$work/source" "$work/home" "$work/copy" "$work/undone"

dosbox_conf "$work/dosbox.conf" max

names=()
for pair in "$@"; do
    name=${pair%%=*}
    names+=("$name")
    [ -f "$samples/$name.EXE" ] || fail "sample $samples/$name.EXE was not built"
    cp -- "$samples/$name.EXE" "$work/plain/$name.EXE"
    cp -- "$samples/$name.EXE" "$work/source/$name.EXE"
    # Packed from another folder: the packed copy lands in the current one.
    (cd -- "$work/packed" && "$zarpack" "${flags[@]}" "$work/source/$name.EXE") || fail "zarpack refused $name.EXE"
    if $coded; then
        # The stream follows the packed file's 32-byte header.
        [ "$(od -An -tu1 -j32 -N1 "$work/packed/$name.EXE" | tr -d ' ')" = 1 ] ||
            fail "$name.EXE: --best did not give the coded range stream"
    fi
    [ -f "$work/source/$name.old" ] || fail "$name.old was not left beside the original"
    [ ! -e "$work/source/$name.EXE" ] || fail "$name.EXE still in its own folder after packing"
    cmp -s -- "$work/source/$name.old" "$samples/$name.EXE" || fail "$name.old is not the original"
    "$zarpack" --test "$work/packed/$name.EXE" "$work/source/$name.old" || fail "--test rejects $name.EXE"
    # -d gives the original back byte for byte.
    cp -- "$work/packed/$name.EXE" "$work/copy/$name.EXE"
    (cd -- "$work/undone" && "$zarpack" -d "$work/copy/$name.EXE") || fail "zarpack -d refused $name.EXE"
    cmp -s -- "$work/undone/$name.EXE" "$samples/$name.EXE" || fail "zarpack -d of $name.EXE is not the original"
done

# The batch: each program's output into NAME.OUT, its exit code into NAME.RC through
# an errorlevel ladder (DOSBox itself always exits with 0).
batch() {
    printf '@echo off\r\n'
    for name in "${names[@]}"; do
        printf '%s.EXE > %s.OUT\r\n' "$name" "$name"
        errorlevel_ladder "$name" 64
    done
}

run_dosbox() {
    local dir=$1
    batch > "$dir/RUN.BAT"
    dosbox_run "$work/home" "$work/dosbox.conf" "$dir" 60 "call RUN.BAT" "$work/dosbox-$(basename "$dir").log" ||
        fail "dosbox did not finish in $dir (see its log)"
}
run_dosbox "$work/plain"
run_dosbox "$work/packed"

for pair in "$@"; do
    name=${pair%%=*}
    code=${pair#*=}
    for dir in plain packed; do
        [ -f "$work/$dir/$name.RC" ] || fail "$dir $name.EXE left no exit code (did DOSBox run the batch?)"
        rc=$(tr -d ' \r\n' < "$work/$dir/$name.RC")
        [ "$rc" = "$code" ] || fail "$dir $name.EXE exited with $rc, expected $code"
        [ -s "$work/$dir/$name.OUT" ] || fail "$dir $name.EXE printed nothing"
    done
    cmp -- "$work/plain/$name.OUT" "$work/packed/$name.OUT" || fail "$name.EXE prints differently when packed"
done

# Every other file the programs wrote must be the same in both runs.
written() { (cd -- "$1" && ls | grep -v -E '\.(EXE|OUT|RC|BAT)$' | sort); }
[ "$(written "$work/plain")" = "$(written "$work/packed")" ] || fail "the two runs wrote different files"
for f in $(written "$work/plain"); do
    cmp -- "$work/plain/$f" "$work/packed/$f" || fail "$f differs when written by the packed program"
done
echo "OK: ${names[*]} behave the same packed (written: $(written "$work/plain" | tr '\n' ' '))"
