#!/usr/bin/env bash
# Makes the README's pictures in docs/images: Zarnith runs on a fresh demo drive in a
# pseudo-terminal; its 80x25 cells are saved as .BIN files and rendered by ansilove with
# the VGA font and the DOS palette.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
./scripts/build.sh --target zarnith --target zarpack --target zarpack_samples --target zarnith_pictures
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnith-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT
./scripts/demo-drive.sh "$work/C"
build/tests/e2e/zarnith_pictures "$work/C" "$work/out"
mkdir -p docs/images
for png in "$work"/out/*.png; do
  cp "$png" docs/images/
done
ls -l docs/images
