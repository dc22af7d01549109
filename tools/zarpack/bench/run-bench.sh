#!/usr/bin/env bash
# Measures zarpack on the shared corpus of real DOS programs (../shared/corpus beside
# the checkout), the sample programs and three large generated ones, and prints:
#   - per program: its size, whether it is held out (heldout.txt: never used to tune the
#     codecs), UPX's and LZEXE's sizes (recorded in the corpus' tsv files), zarpack's
#     with the default codec and with --best, measured now, and for an EXEPACK'd
#     program the sizes when its EXEPACK'd image is packed as it is;
#   - the goal table, zarpack's figures for the held-out programs, the tuning set and
#     all: sizes against UPX, --best against the default, expansion times under DOSBox
#     at cycles=fixed 3000 (C2.EXE and the held-out C1L.EXE, measured now; LZEXE's and
#     UPX's recorded in recorded.tsv, quoted with their source), peak memory on a
#     100 MB input, a 100 MB overlay, C2.EXE and a 540 KB program with --best, and
#     packing speed;
#   - the instructions the expanders run on C2.EXE and C1L.EXE (where zarpack_count is
#     built);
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

# Sizes, one program per run, four at a time.
mkdir -p "$work/sizes"
printf '%s\0' "$corpus"/msdos4/*.EXE |
    xargs -0 -n 1 -P 4 sh -c '"$0" "$2" > "$1/$(basename "$2").txt"' "$bench" "$work/sizes"
cat "$work/sizes"/*.txt | grep -v '^expanders ' > "$work/corpus.txt"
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

# Peak memory (max RSS) of the zarpack process: a 100 MB file whose header asks for a
# 32 MB image (refused), a program with a 100 MB overlay (packed), C2.EXE with --best,
# and with --best a generated program of 540 KB, near the largest image DOS can load.
memory() {
    local tag=$1 flags=$2 file=$3
    mkdir -p "$work/mem-$tag/src" "$work/mem-$tag/out"
    mv -- "$file" "$work/mem-$tag/src/"
    (cd "$work/mem-$tag/out" && /usr/bin/time -f %M -o "$work/mem-$tag/kb" "$zarpack" $flags \
        "$work/mem-$tag/src/$(basename "$file")" > /dev/null 2>&1) || true
    # The last line: time puts a line on the exit status before it on a refusal.
    echo "$tag $(tail -n 1 "$work/mem-$tag/kb" | awk '{ printf "%.1f", $1 / 1024 }')" >> "$work/memory.txt"
    rm -rf -- "$work/mem-$tag"
}
: > "$work/memory.txt"
if [ -x /usr/bin/time ]; then
    head -c 100000000 /dev/urandom > "$work/noise"
    { cat -- "$build/samples/ATLAS.EXE" "$work/noise"; } > "$work/OVERLAY.EXE"
    { printf 'MZ\0\0\377\377'; tail -c +7 "$build/samples/ATLAS.EXE"; cat -- "$work/noise"; } > "$work/HUGE.EXE"
    rm -- "$work/noise"
    cp -- "$corpus/msdos4/C2.EXE" "$work/C2.EXE"
    chmod u+w "$work/C2.EXE"
    memory huge "" "$work/HUGE.EXE"
    memory overlay "" "$work/OVERLAY.EXE"
    memory best --best "$work/C2.EXE"
    nasm -f bin -I "$root/tools/zarpack/samples/" -DSEED=3 -DFUNCS=800 -DTEXTS=4000 -DTABLES=28000 \
        -o "$work/LIMIT.EXE" "$here/bigprog.asm"
    memory limit --best "$work/LIMIT.EXE"
fi

# Expansion times, default codec and --best: C2.EXE (tuning set) and C1L.EXE (held out).
: > "$work/time.txt"
for name in C2 C1L; do "$here/expand-time.sh" "$zarpack" "$corpus/msdos4/$name.EXE" 3 >> "$work/time.txt"; done

awk -v speed="$speed" -v wall="$wall" -v timefile="$work/time.txt" \
    -v upxfile="$corpus/upx-best.tsv" -v lzexefile="$corpus/lzexe091.tsv" -v own="$work/own.txt" \
    -v heldfile="$here/heldout.txt" -v recfile="$here/recorded.tsv" -v memfile="$work/memory.txt" '
function ratio(a, b) { return b ? sprintf("%.3f×", a / b) : "-" }
function cell(k, what) {
    if (what == "n") return n[k]
    if (what == "default") return ratio(d[k], u[k])
    if (what == "best") return ratio(b[k], u[k])
    if (what == "worst") return n6[k] ? sprintf("%.3f× (%s)", worst[k], worstname[k]) : "-"
    if (what == "vs") return sprintf("smaller on %d of %d of 8 KB+, larger on %d", smaller[k], big[k], larger[k])
}
function row(title, lz, upxcell, goal, what) {
    printf "| %s | %s | %s | %s | %s | %s | %s |\n", title, lz, upxcell, goal, cell("held", what), cell("tuning", what), cell("all", what)
}
BEGIN {
    while ((getline line < upxfile) > 0) { split(line, f, "\t"); if (f[3] ~ /^[0-9]+$/) upx[f[1]] = f[3] }
    while ((getline line < lzexefile) > 0) { split(line, f, "\t"); if (f[3] ~ /^[0-9]+$/) lz[f[1]] = f[3] }
    while ((getline line < heldfile) > 0) if (line !~ /^#/ && line != "") held[line] = 1
    while ((getline line < recfile) > 0) {
        if (line ~ /^#/ || line ~ /^packer\t/) continue
        split(line, f, "\t"); rec[f[1]] = f[3]; recsource[f[1]] = f[4]
    }
    while ((getline line < timefile) > 0) { split(line, f, " "); t[f[1] " " f[2]] = f[3] }
    while ((getline line < memfile) > 0) { split(line, f, " "); mem[f[1]] = f[2] }
    printf "| program | set | bytes | UPX --best | LZEXE 0.91 | zarpack | ×UPX | zarpack --best | ×UPX | EXEPACK image as is |\n"
    printf "|---|---|--:|--:|--:|--:|--:|--:|--:|--:|\n"
}
$1 == "expanders" { next }
{
    name = $1; bytes = $2; set = (name in held) ? "held out" : "tuning"
    if ($3 == "-") { printf "| %s | %s | %d | %s | | refused | | | | |\n", name, set, bytes, (name in upx) ? upx[name] : "refused"; next }
    printf "| %s | %s | %d | %s | %s | %d | %s | %d | %s | %s |\n", name, set, bytes, upx[name], (name in lz) ? lz[name] : "",
        $3, ratio($3, upx[name]), $5, ratio($5, upx[name]), $6
    for (s = 0; s < 2; s++) {
        k = s ? "all" : ((name in held) ? "held" : "tuning")
        n[k]++; u[k] += upx[name]; d[k] += $3; b[k] += $5
        if (bytes >= 6144) { n6[k]++; if ($3 / upx[name] > worst[k]) { worst[k] = $3 / upx[name]; worstname[k] = name } }
        if (bytes >= 8192) { big[k]++; if ($5 < $3) smaller[k]++ }
        if ($5 > $3) larger[k]++
    }
    if (name in lz) { lz_u += upx[name]; lz_l += lz[name]; lz_n++ }
}
END {
    lzexe = "LZEXE 0.91"; upxname = "UPX 4.2.3 --best"
    printf "\n| figure | LZEXE 0.91 | UPX --best | goal | zarpack, held out | zarpack, tuning set | zarpack, all |\n"
    printf "|---|---|---|---|---|---|---|\n"
    row("programs packed (of those that are not NE)", "asks first on the EXEPACK'\''d ones", "all", "all", "n")
    row("total size, default codec", sprintf("%s (the %d it was measured on)", ratio(lz_l, lz_u), lz_n), "1.00×", "≤ 0.95×", "default")
    row("largest ratio, programs of 6 KB or more, default codec", "", "1.00×", "≤ 1.00×", "worst")
    row("total size, --best", "", "1.00×", "≤ 0.90×", "best")
    row("--best against the default", "", "", "never larger; smaller on 9 in 10 of 8 KB+", "vs")
    printf "| expansion time at cycles=fixed 3000, default codec | %s s (C2.EXE, recorded) | %s s (C2.EXE, recorded) | ≤ %.2f s on C2.EXE (1.2× LZEXE) | %s s (C1L.EXE) | %s s (C2.EXE) | |\n",
        rec[lzexe], rec[upxname], 1.2 * rec[lzexe], t["C1L.EXE fast"], t["C2.EXE fast"]
    printf "| expansion time, --best | | | ≤ 3.0 s on C2.EXE | %s s (C1L.EXE) | %s s (C2.EXE) | |\n", t["C1L.EXE best"], t["C2.EXE best"]
    if ("huge" in mem)
        printf "| peak memory (max RSS) | | | ≤ 64 MB on anything | | | %s MB refusing a 100 MB file with a 32 MB image; %s MB packing one with a 100 MB overlay; --best: %s MB on C2.EXE, %s MB on a 540 KB program |\n",
            mem["huge"], mem["overlay"], mem["best"], mem["limit"]
    else
        printf "| peak memory (max RSS) | | | ≤ 64 MB on anything | | | not measured: no /usr/bin/time |\n"
    printf "| packing speed, default codec, whole process on C2.EXE | | not recorded | | | %.1f MB/s (CPU time; %.1f MB/s by the wall clock) | |\n", speed, wall
    printf "\nLZEXE%ss and UPX%ss expansion times are not measured here (neither runs on this platform); from recorded.tsv: %s %s s, %s; %s %s s, %s.\n",
        "\x27", "\x27", lzexe, rec[lzexe], recsource[lzexe], upxname, rec[upxname], recsource[upxname]
    printf "zarpack%ss are measured in this run (tools/zarpack/bench/expand-time.sh: one run minus the unpacked program%ss, best of three).\n", "\x27", "\x27"
    printf "\nThe project%ss own programs:\n\n| program | bytes | zarpack | ratio | MB/s | zarpack --best |\n|---|--:|--:|--:|--:|--:|\n", "\x27"
    while ((getline line < own) > 0) {
        split(line, f, " ")
        if (f[1] == "expanders") {
            stubs = f[2] " / " f[3] " (bit-tag, without / with relocations), " f[4] " / " f[5] " (range-coded)"
            if (f[6] != "") stubs = stubs ", " f[6] " / " f[7] " (small range-coded)"
            if (f[8] != "") stubs = stubs ", " f[8] " / " f[9] " (bit-tag, large form)"
            if (f[10] != "") stubs = stubs ", " f[10] " / " f[11] " (compact range-coded)"
            continue
        }
        printf "| %s | %d | %d | %.1f%% | %s | %d |\n", f[1], f[2], f[3], 100 * f[3] / f[2], f[4], f[5]
    }
    printf "\nExpanders: %s bytes.\n", stubs
}' "$work/corpus.txt"

# The instructions the expanders run on C2.EXE and C1L.EXE, counted exactly by
# zarpack_count (built where the unicorn emulator is installed): what the times above
# measure, without the noise of a shared machine's clock.
counter=$build/tools/zarpack/zarpack_count
if [ -x "$counter" ]; then
    counted() {  # NAME [--best]: the instructions of NAME's expander
        local dir=$work/count${2:-}/$1
        mkdir -p "$dir/src" "$dir/out"
        cp -- "$corpus/msdos4/$1.EXE" "$dir/src/"
        chmod u+w "$dir/src/$1.EXE"
        (cd "$dir/out" && "$zarpack" ${2:+"$2"} "$dir/src/$1.EXE" > /dev/null)
        "$counter" "$dir/out/$1.EXE" | cut -d ' ' -f 2
    }
    line="Instructions the expanders run (zarpack_count):"
    for name in C2 C1L; do line="$line $name.EXE $(counted "$name") (default), $(counted "$name" --best) (--best);"; done
    printf '\n%s\n' "${line%;}."
fi

echo
"$root/tests/zarpack/dosbox_samples.sh" "$zarpack" "$work" BIGCODE=9 MIXED=9 LARGE=9
