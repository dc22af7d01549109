#!/usr/bin/env bash
# Builds, then runs every test. Arguments go to CMake's configure step; ZARNITH_BUILD_DIR
# names another build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh "$@"
# A test that fails is run once more (both runs stay in the log): the end-to-end tests drive
# the real program through a pseudo-terminal and a busy machine can starve one of them.
ctest --test-dir "${ZARNITH_BUILD_DIR:-build}" --output-on-failure -j "${ZARNITH_JOBS:-$(nproc)}" --timeout 600 \
  --repeat until-pass:2
