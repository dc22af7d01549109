#!/usr/bin/env bash
# The tests that need the corpus, pointed at a folder where it is not: each reports itself
# skipped (exit 77) with the line saying what is missing and how to provide it, and fails
# instead when ZARNITH_REQUIRE_CORPUS=1.
#
#   corpus_skip_test.sh ZARPACK ZARPACK_BENCH CTEST_FILE
# CTEST_FILE is the folder's CTestTestfile.cmake, where ctest learns that 77 is a skip.
set -euo pipefail
zarpack=$1
bench=$2
ctest_file=$3
here=$(dirname "$0")
fail() { echo "FAIL: $*" >&2; exit 1; }
nowhere=$(mktemp -d "${TMPDIR:-/tmp}/zarpack-nocorpus.XXXXXX")
trap 'rm -rf -- "$nowhere"' EXIT

check() {
    local script=$1 tool=$2 out rc
    rc=0
    out=$(env -u ZARNITH_REQUIRE_CORPUS "$here/$script" "$tool" "$nowhere" 2>&1) || rc=$?
    [ "$rc" = 77 ] || fail "$script without the corpus exits $rc, not 77 (skipped): $out"
    [[ $out == "SKIP: the corpus of real DOS programs is missing: no $nowhere/msdos4 ("*"ZARNITH_CORPUS"* ]] ||
        fail "$script without the corpus says: $out"
    rc=0
    out=$(ZARNITH_REQUIRE_CORPUS=1 "$here/$script" "$tool" "$nowhere" 2>&1) || rc=$?
    [ "$rc" = 1 ] || fail "$script without a required corpus exits $rc, not 1: $out"
    [[ $out == "FAIL: the corpus of real DOS programs is missing"*"ZARNITH_REQUIRE_CORPUS=1"* ]] ||
        fail "$script without a required corpus says: $out"
    echo "$script: skipped without the corpus, failed where it is required"
}
check dosbox_corpus.sh "$zarpack"
check best_forms.sh "$bench"
for test in zarpack_dosbox_corpus zarpack_best_forms; do
    grep -q "^set_tests_properties(\[=\[$test\]=\] PROPERTIES .*SKIP_RETURN_CODE \"77\"" "$ctest_file" ||
        fail "ctest does not take exit 77 of $test as skipped"
done
check size_table.sh "$bench"
