#!/usr/bin/env bash
# Start-up cost of packing: runs PROGRAM plain, packed with the default codec and packed
# with --best under DOSBox at a fixed emulated speed (cycles=fixed 3000, a slow
# real-mode PC) and prints each run's time minus the plain one (best of RUNS runs).
#
#   tools/zarpack/bench/expand-time.sh ZARPACK PROGRAM [RUNS]
set -euo pipefail
. "$(dirname "$0")/../dosbox.sh"
zarpack=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
program=$2
runs=${3:-3}
name=$(basename "$program")
work=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-time.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/home" "$work/plain" "$work/fast" "$work/best" "$work/src"
cp -- "$program" "$work/plain/$name"
for set in fast best; do
    cp -- "$program" "$work/src/$name"
    chmod u+w "$work/src/$name"
    flags=()
    [ "$set" = best ] && flags=(--best)
    (cd "$work/$set" && "$zarpack" "${flags[@]}" "$work/src/$name" > /dev/null)
    rm -f -- "$work/src/"*
done
dosbox_conf "$work/dosbox.conf" "fixed 3000"
# One run: the seconds DOSBox takes to start, run the program and quit.
once() {
    local dir=$1 start end
    start=$(date +%s.%N)
    dosbox_run "$work/home" "$work/dosbox.conf" "$dir" 120 "$name < NUL > OUT.TXT" /dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
best_of() { local dir=$1 best="" t; for ((k = 0; k < runs; k++)); do t=$(once "$dir"); if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi; done; echo "$best"; }
plain=$(best_of "$work/plain")
for set in fast best; do
    t=$(best_of "$work/$set")
    printf '%s %s %.2f\n' "$name" "$set" "$(awk -v a="$t" -v b="$plain" 'BEGIN { print a - b }')"
done
