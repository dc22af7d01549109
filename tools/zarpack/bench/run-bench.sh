#!/usr/bin/env bash
# Measures zarpack on the shared corpus of real DOS programs (../shared/corpus beside
# the checkout), the sample programs and three large generated ones, and prints:
#   - per program: its size, UPX's and LZEXE's figures (from the corpus' tsv files),
#     zarpack's with the default codec and with --best, and for an EXEPACK'd program
#     the sizes zarpack gets when it packs the EXEPACK'd image as it is;
#   - the goal table: programs packed, total sizes against UPX, expansion time of
#     C2.EXE under DOSBox at cycles=fixed 3000, packing speed of the whole process;
#   - then it runs the generated programs packed and plain under DOSBox.
#
#   tools/zarpack/bench/run-bench.sh [BUILD_DIR] [CORPUS_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
corpus=${2:-$root/../shared/corpus}
[ -d "$corpus" ] || corpus=$root/../../shared/corpus
[ -d "$corpus/msdos4" ] || { echo "the corpus is missing: expected ../shared/corpus beside the checkout" >&2; exit 1; }
bench=$build/tools/zarpack/zarpack_bench
zarpack=$build/tools/zarpack/zarpack
[ -x "$bench" ] || { echo "build zarpack_bench first (cmake --build $build)" >&2; exit 1; }
# The programs packed with Microsoft EXEPACK, on which LZEXE asks before packing.
exepacked="C1 C1L C2 C3 CL EXEPACK LINK MASM NMAKE"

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

"$bench" "$corpus"/msdos4/*.EXE > "$work/corpus.txt"
"$bench" "$build"/samples/*.EXE "$work"/BIGCODE.EXE "$work"/MIXED.EXE "$work"/LARGE.EXE > "$work/own.txt"

# Packing speed of the whole process on C2.EXE: the best of five runs, by the CPU time
# it takes (user and system; the wall clock too, which a busy machine stretches).
speed=0 wall=0
size=$(stat -c %s "$corpus/msdos4/C2.EXE")
for k in 1 2 3 4 5; do
    mkdir -p "$work/speed$k/src"
    cp -- "$corpus/msdos4/C2.EXE" "$work/speed$k/src/"
    chmod u+w "$work/speed$k/src/C2.EXE"
    TIMEFORMAT='%R %U %S'
    t=$( { time (cd "$work/speed$k" && "$zarpack" src/C2.EXE > /dev/null); } 2>&1 )
    read -r real user sys <<< "$t"
    speed=$(awk -v u="$user" -v s="$sys" -v b="$speed" -v n="$size" 'BEGIN { v = n / 1e6 / (u + s); print (v > b ? v : b) }')
    wall=$(awk -v r="$real" -v b="$wall" -v n="$size" 'BEGIN { v = n / 1e6 / r; print (v > b ? v : b) }')
done

# Expansion time of C2.EXE, default codec and --best.
"$here/expand-time.sh" "$zarpack" "$corpus/msdos4/C2.EXE" 3 > "$work/time.txt"

awk -v exepacked="$exepacked" -v speed="$speed" -v wall="$wall" -v timefile="$work/time.txt" \
    -v upxfile="$corpus/upx-best.tsv" -v lzexefile="$corpus/lzexe091.tsv" -v own="$work/own.txt" '
function ratio(a, b) { return b ? sprintf("%.3f", a / b) : "-" }
BEGIN {
    n = split(exepacked, e, " "); for (k = 1; k <= n; k++) isexe[e[k] ".EXE"] = 1
    while ((getline line < upxfile) > 0) { split(line, f, "\t"); if (f[3] ~ /^[0-9]+$/) upx[f[1]] = f[3] }
    while ((getline line < lzexefile) > 0) { split(line, f, "\t"); if (f[3] ~ /^[0-9]+$/) lz[f[1]] = f[3] }
    while ((getline line < timefile) > 0) { split(line, f, " "); t[f[2]] = f[3] }
    printf "| program | bytes | UPX --best | LZEXE 0.91 | zarpack | ×UPX | zarpack --best | ×UPX | EXEPACK image as is |\n"
    printf "|---|--:|--:|--:|--:|--:|--:|--:|--:|\n"
}
$1 == "expanders" { stubs = $2 " / " $3 " (bit-tag, without / with relocations), " $4 " / " $5 " (range-coded)"; next }
{
    name = $1; bytes = $2
    if ($3 == "-") { printf "| %s | %d | %s | | refused | | | | |\n", name, bytes, (name in upx) ? upx[name] : "refused"; next }
    packed++
    printf "| %s | %d | %s | %s | %d | %s | %d | %s | %s |\n", name, bytes, upx[name], (name in lz) ? lz[name] : "", $3,
        ratio($3, upx[name]), $5, ratio($5, upx[name]), $6
    all_u += upx[name]; all_f += $3; all_b += $5
    if (!(name in isexe)) { plain_u += upx[name]; plain_f += $3; plain_n++ }
    if (bytes >= 6144 && $3 / upx[name] > worst) { worst = $3 / upx[name]; worstname = name }
    if (name in lz) { lz_u += upx[name]; lz_l += lz[name]; lz_f += $3; lz_n++ }
}
END {
    printf "\n| figure | LZEXE 0.91 | UPX --best | goal | zarpack |\n|---|---|---|---|---|\n"
    printf "| programs packed (of the 21 that are not NE) | asks first on the 9 EXEPACK%sd ones | 21 | 21 | %d |\n", "\x27", packed
    printf "| total size, default codec, %d programs without EXEPACK | | 1.00× | ≤ 1.00× | %s× |\n", plain_n, ratio(plain_f, plain_u)
    printf "| total size, default codec, all %d | %s× (%d programs; zarpack %s× on those) | 1.00× | ≤ 1.00× | %s× |\n", packed,
        ratio(lz_l, lz_u), lz_n, ratio(lz_f, lz_u), ratio(all_f, all_u)
    printf "| largest ratio to UPX, programs of 6 KB or more | | 1.00× | ≤ 1.03× | %.3f× (%s) |\n", worst, worstname
    printf "| total size, --best | | 1.00× | ≤ 0.92× | %s× |\n", ratio(all_b, all_u)
    printf "| expansion time of C2.EXE at cycles=fixed 3000, default codec | 0.51 s | 0.95 s | ≤ 0.95 s | %s s |\n", t["fast"]
    printf "| expansion time, --best | | | ≤ 4 s | %s s |\n", t["best"]
    printf "| packing speed, default codec, whole process on C2.EXE | | ~4 MB/s | ≥ 2 MB/s | %.1f MB/s (CPU time; %.1f MB/s by the wall clock) |\n", speed, wall
    printf "\nExpanders: %s bytes.\n", stubs
    printf "\nThe project%ss own programs:\n\n| program | bytes | zarpack | ratio | MB/s | zarpack --best |\n|---|--:|--:|--:|--:|--:|\n", "\x27"
    while ((getline line < own) > 0) {
        split(line, f, " ")
        if (f[1] == "expanders") continue
        printf "| %s | %d | %d | %.1f%% | %s | %d |\n", f[1], f[2], f[3], 100 * f[3] / f[2], f[4], f[5]
    }
}' "$work/corpus.txt"

echo
"$root/tests/zarpack/dosbox_samples.sh" "$zarpack" "$work" BIGCODE=9 MIXED=9 LARGE=9
