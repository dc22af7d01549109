#!/usr/bin/env bash
# Measures zarpack on its corpus: the sample programs and three large generated ones.
# Prints, per program, its size, gzip -9 of the same file, the packed size and the
# packing speed; then runs every generated program packed and plain under DOSBox.
#
#   tools/zarpack/bench/run-bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bench=$build/tools/zarpack/zarpack_bench
[ -x "$bench" ] || { echo "build zarpack_bench first (cmake --build $build)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-bench.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# name seed procedures-per-segment messages table-rows
while read -r name seed funcs texts tables; do
    nasm -f bin -I "$root/tools/zarpack/samples/" -DSEED="$seed" -DFUNCS="$funcs" -DTEXTS="$texts" \
        -DTABLES="$tables" -o "$work/$name.EXE" "$here/bigprog.asm"
done <<'LIST'
BIGCODE 1 300 600 3000
MIXED 7 150 1500 6000
LARGE 23 420 2500 9000
LIST

files=("$build"/samples/*.EXE "$work"/BIGCODE.EXE "$work"/MIXED.EXE "$work"/LARGE.EXE)
printf '%-12s %9s %9s %9s %8s %8s\n' program bytes gzip-9 zarpack ratio MB/s
total=0 totalg=0 totalz=0
while read -r path size packed speed; do
    [ "$path" = stub ] && { stub=$size; continue; }
    g=$(gzip -9 -c -- "$path" | wc -c)
    printf '%-12s %9d %9d %9d %7.1f%% %8s\n' "$(basename "$path")" "$size" "$g" "$packed" \
        "$(awk -v a="$packed" -v b="$size" 'BEGIN { print 100 * a / b }')" "$speed"
    total=$((total + size)) totalg=$((totalg + g)) totalz=$((totalz + packed))
done < <("$bench" "${files[@]}")
printf '%-12s %9d %9d %9d %7.1f%%\n' all "$total" "$totalg" "$totalz" "$(awk -v a="$totalz" -v b="$total" 'BEGIN { print 100 * a / b }')"
echo "expander: $stub bytes"

"$root/tests/zarpack/dosbox_samples.sh" "$build/tools/zarpack/zarpack" "$work" BIGCODE=9 MIXED=9 LARGE=9
