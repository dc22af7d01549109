#!/usr/bin/env bash
# Builds, then runs every test. Arguments go to CMake's configure step; ZARNITH_BUILD_DIR
# names another build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh "$@"
ctest --test-dir "${ZARNITH_BUILD_DIR:-build}" --output-on-failure -j "${ZARNITH_JOBS:-$(nproc)}" --timeout 600
