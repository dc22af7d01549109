#!/usr/bin/env bash
# Files packed with the earlier expanders (fixtures/earlier/fast1: zarpack 1.0's default,
# fast2: the second default, fast3: the third, each as HELLO.EXE with relocations and
# PLAIN.EXE without; best1: the first range-coded one, BESTBIG.EXE in its large form and
# BESTSML.EXE in its small form, both with relocations) are still known: --test finds
# them equal to their originals, -d gives the originals back byte for byte, and packing
# them again is refused.
#
#   earlier_files.sh ZARPACK EARLIER_DIR ORIGINALS_DIR...
set -euo pipefail
zarpack=$1
packed=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-earlier.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
for file in "$packed"/*/*.EXE; do
    name=$(basename "$file")
    form=$(basename "$(dirname "$file")")
    original=
    for dir in "$@"; do [ -f "$dir/$name" ] && original=$dir/$name; done
    [ -n "$original" ] || fail "no original of $name"
    out=$("$zarpack" --test "$file" "$original") || fail "--test $form/$name: $out"
    mkdir -p "$work/$form"
    cp -- "$file" "$work/$form/$name"
    (cd "$work/$form" && "$zarpack" -d "$name" > /dev/null) || fail "-d refused $form/$name"
    cmp -s -- "$work/$form/$name" "$original" || fail "-d did not give $form/$name back"
    if out=$(cd "$work" && "$zarpack" "$file" 2>&1); then fail "$form/$name packed again: $out"; fi
    [[ $out == *"already packed"* ]] || fail "$form/$name: expected 'already packed' in: $out"
    echo "$form/$name: known, --test and -d as its original"
done
