#!/usr/bin/env bash
# Builds what the demo needs (Zarnith, zarpack, the sample programs) and starts Zarnith
# on its demo drive: a fresh copy of a small tree of DOS programs as drive C, with zarpack
# as the compressor.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
./scripts/build.sh --target zarnith --target zarpack --target zarpack_samples

drive="$top/build/demo/C"
rm -rf "$top/build/demo"
mkdir -p "$drive"
# The tree: every folder of demo/layout gets the sample programs its list names.
while IFS=' ' read -r folder programs; do
  case "$folder" in ''|'#'*) continue ;; esac
  dir="$drive"
  [ "$folder" = "." ] || dir="$drive/$folder"
  mkdir -p "$dir"
  for p in $programs; do
    cp "$top/build/samples/$p" "$dir/$p"
  done
done < demo/layout

# The compressor lives on the drive itself, named by its DOS path as on a PC.
mkdir -p "$drive/PACK"
cp "$top/build/tools/zarpack/zarpack" "$drive/PACK/ZARPACK"
cat > "$drive/zarsetup.cnf" <<CNF
# Zarnith demo configuration: the compressor, the delay, the mode.
c:\pack\zarpack
ASK
slow
CNF

cd "$drive"
export ZARNITH_DRIVE_C="$drive"
exec "$top/build/zarnith"
