# Sourced by the tests that need the shared corpus of real DOS programs: corpus_programs
# CORPUS_DIR sets $corpus to its msdos4 folder. Where it is missing, the test is skipped
# (exit 77, which ctest reports as skipped) with a line saying what is missing and how to
# provide it, unless ZARNITH_REQUIRE_CORPUS=1 (as CI sets): then it fails.
corpus_programs() {
    corpus=$1/msdos4
    [ -d "$corpus" ] && return 0
    local why="the corpus of real DOS programs is missing: no $corpus"
    local how="put it in ../shared/corpus beside the checkout, or name its folder with ZARNITH_CORPUS when configuring"
    if [ "${ZARNITH_REQUIRE_CORPUS:-0}" = 1 ]; then
        echo "FAIL: $why ($how; ZARNITH_REQUIRE_CORPUS=1 requires it)" >&2
        exit 1
    fi
    echo "SKIP: $why ($how)"
    exit 77
}
