#!/usr/bin/env bash
# Installs what is missing and builds into build/: everything, or only the targets named
# with --target. Other arguments go to CMake's configure step (-DZARNITH_WERROR=ON ...).
# ZARNITH_JOBS caps the parallel jobs (default: one per processor); ZARNITH_BUILD_DIR names
# another build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
configure=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) configure+=("$1"); shift ;;
  esac
done
./scripts/install-deps.sh
cmake -S . -B "${ZARNITH_BUILD_DIR:-build}" -G Ninja "${configure[@]}" >/dev/null
cmake --build "${ZARNITH_BUILD_DIR:-build}" -j "${ZARNITH_JOBS:-$(nproc)}" "${targets[@]}"
