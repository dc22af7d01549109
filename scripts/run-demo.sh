#!/usr/bin/env bash
# Builds what the demo needs (Zarnith, zarpack, the sample programs) and starts Zarnith
# on its demo drive: a fresh copy of a small tree of DOS programs as drive C, with zarpack
# as the compressor.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
./scripts/build.sh --target zarnith --target zarpack --target zarpack_samples

drive="$top/build/demo/C"
./scripts/demo-drive.sh "$drive"
cd "$drive"
export ZARNITH_DRIVE_C="$drive"
exec "$top/build/zarnith"
