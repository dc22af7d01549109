#!/usr/bin/env bash
# Builds, then runs every test. Arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh "$@"
ctest --test-dir build --output-on-failure -j "${ZARNITH_JOBS:-$(nproc)}" --timeout 600
