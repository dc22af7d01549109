#!/usr/bin/env bash
# Files packed by zarpack 1.0 (fixtures/packed-1.0: HELLO.EXE with relocations, PLAIN.EXE
# without) are still known: --test finds them equal to their originals, -d gives the
# originals back byte for byte, and packing them again is refused.
#
#   earlier_files.sh ZARPACK PACKED_DIR ORIGINALS_DIR...
set -euo pipefail
zarpack=$1
packed=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-earlier.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
for file in "$packed"/*.EXE; do
    name=$(basename "$file")
    original=
    for dir in "$@"; do [ -f "$dir/$name" ] && original=$dir/$name; done
    [ -n "$original" ] || fail "no original of $name"
    out=$("$zarpack" --test "$file" "$original") || fail "--test $name: $out"
    mkdir -p "$work/$name"
    cp -- "$file" "$work/$name/$name"
    (cd "$work/$name" && "$zarpack" -d "$name" > /dev/null) || fail "-d refused $name"
    cmp -s -- "$work/$name/$name" "$original" || fail "-d did not give $name back"
    if out=$(cd "$work" && "$zarpack" "$file" 2>&1); then fail "$name packed again: $out"; fi
    [[ $out == *"already packed"* ]] || fail "$name: expected 'already packed' in: $out"
    echo "$name: known, --test and -d as its original"
done
