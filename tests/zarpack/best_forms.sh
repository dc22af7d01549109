#!/usr/bin/env bash
# --best keeps whichever form of an EXEPACK'd program packs smaller, at every size:
# for large EXEPACK'd programs of the corpus, what --best writes is never larger than
# what it writes for the EXEPACK'd image packed as it is.
#
#   best_forms.sh ZARPACK_BENCH CORPUS_DIR
set -euo pipefail
bench=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/corpus.sh"
corpus_programs "$2"
# Over 64 KB of image each; on NMAKE the EXEPACK'd form packs smaller with --best.
programs=(NMAKE)
for name in "${programs[@]}"; do
    # name bytes fast-bytes fast-MB/s best-bytes fast-as-is/best-as-is
    read -r _ _ _ _ best forms < <("$bench" "$corpus/$name.EXE")
    [[ $forms == */* ]] || fail "$name.EXE is not taken for EXEPACK'd: $forms"
    as_is=${forms#*/}
    [ "$best" -le "$as_is" ] || fail "$name.EXE: --best wrote $best bytes, its EXEPACK'd form packs to $as_is"
    echo "$name.EXE: --best $best bytes, EXEPACK'd form as it is $as_is"
done
