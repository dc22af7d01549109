#!/usr/bin/env bash
# zarpack's sizes on the shared corpus against the recorded UPX table, the held-out
# programs (never used to tune the codecs) judged by themselves: prints the table and
# fails when a program, or a set's total, is larger than its limit allows.
#
#   size_table.sh ZARPACK_BENCH CORPUS_DIR HELDOUT_LIST EACH TOTAL BEST BEST_SMALLER
#
# EACH: largest default size, × UPX's, of any program of 6 KB or more; TOTAL and BEST:
# largest total, × UPX's, of the default and of --best over a set's programs;
# BEST_SMALLER: the least share of the programs of 8 KB or more on which --best is
# smaller than the default. --best is never larger than the default, on any program.
set -euo pipefail
bench=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/corpus.sh"
corpus_programs "$2"
[ $# -eq 7 ] || fail "usage: size_table.sh ZARPACK_BENCH CORPUS_DIR HELDOUT_LIST EACH TOTAL BEST BEST_SMALLER"
heldout=$3
each=$4 total=$5 best=$6 best_smaller=$7
upx=$2/upx-best.tsv
[ -f "$upx" ] || fail "no UPX table: $upx"
[ -f "$heldout" ] || fail "no held-out list: $heldout"

work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-sizes.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# One program per run, four at a time: the --best parse takes seconds on the large ones.
printf '%s\0' "$corpus"/*.EXE |
    xargs -0 -n 1 -P 4 sh -c '"$0" "$2" > "$1/$(basename "$2").txt"' "$bench" "$work" ||
    fail "zarpack_bench failed"
cat "$work"/*.EXE.txt | grep -v '^expanders ' > "$work/sizes"
[ "$(wc -l < "$work/sizes")" -eq "$(ls "$corpus"/*.EXE | wc -l)" ] || fail "zarpack_bench left out programs"

awk -v upxfile="$upx" -v heldfile="$heldout" -v each="$each" -v total="$total" -v best="$best" \
    -v best_smaller="$best_smaller" '
BEGIN {
    while ((getline line < upxfile) > 0) { split(line, f, "\t"); if (f[3] ~ /^[0-9]+$/) upx[f[1]] = f[3] }
    while ((getline line < heldfile) > 0) if (line !~ /^#/ && line != "") held[line] = 1
    printf "%-13s %-8s %7s %7s %7s %6s %7s %6s\n", "program", "set", "bytes", "UPX", "default", "×UPX", "--best", "×UPX"
}
{
    name = $1; set = (name in held) ? "held" : "tuning"
    if (!(name in upx)) {
        # Refused by both: only the new-style program may be.
        printf "%-13s %-8s %7d %7s %7s\n", name, set, $2, "refused", $3
        if ($3 != "-" || $0 !~ /new-style/) bad = bad sprintf("\n  %s: UPX refuses it, zarpack gives %s", name, $3)
        next
    }
    if ($3 == "-") { bad = bad sprintf("\n  %s: not packed (%s)", name, substr($0, index($0, $6))); next }
    printf "%-13s %-8s %7d %7d %7d %6.3f %7d %6.3f\n", name, set, $2, upx[name], $3, $3 / upx[name], $5, $5 / upx[name]
    for (s = 0; s < 2; s++) {
        k = s ? "all" : set
        n[k]++; u[k] += upx[name]; d[k] += $3; b[k] += $5
        if ($2 >= 8192) { big[k]++; if ($5 < $3) smaller[k]++ }
    }
    if ($2 >= 6144 && $3 > each * upx[name])
        bad = bad sprintf("\n  %s (%s): default %d bytes, %.3f× UPX, over %s×", name, set, $3, $3 / upx[name], each)
    if ($5 > $3) bad = bad sprintf("\n  %s: --best %d bytes, larger than the default %d", name, $5, $3)
}
END {
    split("held tuning all", sets, " ")
    printf "\n%-8s %9s %14s %14s %20s\n", "set", "programs", "default ×UPX", "--best ×UPX", "--best smaller, 8 KB+"
    for (i = 1; i <= 3; i++) {
        k = sets[i]
        if (!n[k]) continue
        printf "%-8s %9d %14.3f %14.3f %14d of %d\n", k, n[k], d[k] / u[k], b[k] / u[k], smaller[k], big[k]
        if (d[k] > total * u[k]) bad = bad sprintf("\n  %s: default total %.3f× UPX, over %s×", k, d[k] / u[k], total)
        if (b[k] > best * u[k]) bad = bad sprintf("\n  %s: --best total %.3f× UPX, over %s×", k, b[k] / u[k], best)
        if (big[k] && smaller[k] < best_smaller * big[k])
            bad = bad sprintf("\n  %s: --best smaller on %d of %d programs of 8 KB or more, under %s", k, smaller[k], big[k], best_smaller)
    }
    if (!n["held"]) bad = bad "\n  no held-out program was packed"
    if (bad != "") { print "FAIL: over the limits:" bad > "/dev/stderr"; exit 1 }
    printf "\nOK: every program and set within: each %s×, total %s×, --best %s×, --best smaller on %s\n", each, total, best, best_smaller
}' "$work/sizes"
