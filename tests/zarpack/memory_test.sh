#!/usr/bin/env bash
# zarpack holds only a program's header and load image in memory: under a 64 MB limit of
# address space, it packs (default and --best), tests and unpacks a program with an 80 MB
# overlay, and refuses a file of 100 MB whose header asks for a 32 MB image, with the reason.
#
#   memory_test.sh ZARPACK SAMPLE_DIR
set -euo pipefail
zarpack=$1
samples=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-memory.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p -- "$work/src" "$work/out" "$work/undo"

limited() { (ulimit -v 65536 && "$@"); }

# Sparse files: the overlay costs no disk until the packed copy is written.
cp -- "$samples/ATLAS.EXE" "$work/OVERLAY.EXE"
printf 'end' >> "$work/OVERLAY.EXE"
truncate -s +80M "$work/OVERLAY.EXE"
printf 'last' >> "$work/OVERLAY.EXE"

for flags in "" --best; do
    cp --sparse=always -- "$work/OVERLAY.EXE" "$work/src/OVERLAY.EXE"
    (cd -- "$work/out" && limited "$zarpack" $flags "$work/src/OVERLAY.EXE" > /dev/null) ||
        fail "zarpack $flags did not pack a program with an 80 MB overlay within 64 MB"
    limited "$zarpack" --test "$work/out/OVERLAY.EXE" "$work/src/OVERLAY.old" > /dev/null ||
        fail "--test of the packed program with an 80 MB overlay failed within 64 MB"
    (cd -- "$work/undo" && limited "$zarpack" -d "$work/out/OVERLAY.EXE" > /dev/null) ||
        fail "-d of the packed program with an 80 MB overlay failed within 64 MB"
    cmp -s -- "$work/undo/OVERLAY.EXE" "$work/OVERLAY.EXE" || fail "-d did not give the 80 MB overlay back"
    rm -f -- "$work/src/"* "$work/out/"* "$work/undo/"*
done

{ printf 'MZ\0\0\377\377'; tail -c +7 "$samples/ATLAS.EXE"; } > "$work/src/HUGE.EXE"
truncate -s 100M "$work/src/HUGE.EXE"
set +e
out=$(cd -- "$work/out" && limited "$zarpack" "$work/src/HUGE.EXE" 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] && [[ $out == *"HUGE.EXE not packed: image too large for conventional memory"* ]] ||
    fail "a 100 MB file asking for a 32 MB image: exit $status: $out"
echo "OK: an 80 MB overlay and a 100 MB file within 64 MB of address space"
