#!/usr/bin/env bash
# Packs programs with two zarpack builds, default codec and --best, and checks that both
# write the same bytes; prints each run's time and peak memory (max RSS) beside it.
# Use it to show that a change to how zarpack packs leaves its output as it was.
#
#   tools/zarpack/bench/compare-output.sh OLD_ZARPACK NEW_ZARPACK [PROGRAM...]
#
# Without programs it takes the corpus (../shared/corpus/msdos4 beside the checkout).
# Exits 1 when any packed file differs.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD_ZARPACK NEW_ZARPACK [PROGRAM...]" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2")
shift 2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
if [ $# -eq 0 ]; then
    corpus=$root/../shared/corpus
    [ -d "$corpus" ] || corpus=$root/../../shared/corpus
    [ -d "$corpus/msdos4" ] || { echo "the corpus is missing: expected ../shared/corpus beside the checkout" >&2; exit 1; }
    set -- "$corpus"/msdos4/*.EXE
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-compare.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# run BUILD TAG FLAG PROGRAM: packs a copy of PROGRAM into $work/TAG; prints "seconds KB".
run() {
    local dir=$work/$2 name
    name=$(basename "$4")
    rm -rf -- "$dir" && mkdir -p "$dir/in" "$dir/out"
    cp -- "$4" "$dir/in/$name"
    (cd "$dir/out" && /usr/bin/time -f '%e %M' -o "$dir/time" "$1" $3 "$dir/in/$name" >/dev/null) || true
    tail -n 1 "$dir/time"
}

differ=0
printf '%-14s %-7s %-6s %14s %14s\n' program codec same 'old s / MB' 'new s / MB'
for program in "$@"; do
    name=$(basename "$program")
    for flag in "" --best; do
        read -r ot om < <(run "$old" old "$flag" "$program")
        read -r nt nm < <(run "$new" new "$flag" "$program")
        a=$work/old/out/$name b=$work/new/out/$name
        if [ ! -e "$a" ] && [ ! -e "$b" ]; then same=refused
        elif [ -e "$a" ] && [ -e "$b" ] && cmp -s -- "$a" "$b"; then same=yes
        else same=NO; differ=1
        fi
        printf '%-14s %-7s %-6s %6s / %5.1f %6s / %5.1f\n' "$name" "${flag:-fast}" "$same" \
            "$ot" "$(echo "$om / 1024" | bc -l)" "$nt" "$(echo "$nm / 1024" | bc -l)"
    done
done
[ "$differ" -eq 0 ] && echo "all packed files identical" || echo "SOME PACKED FILES DIFFER"
exit $differ
