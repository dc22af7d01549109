#!/usr/bin/env bash
# demo-drive.sh FOLDER: makes FOLDER a fresh demo drive from the build: every folder of
# demo/layout with the sample programs its list names, the compressor on the drive itself
# (named by its DOS path, as on a PC) and a zarsetup.cnf that names it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
drive=$1
rm -rf "$drive"
mkdir -p "$drive"
while IFS=' ' read -r folder programs; do
  case "$folder" in ''|'#'*) continue ;; esac
  dir="$drive"
  [ "$folder" = "." ] || dir="$drive/$folder"
  mkdir -p "$dir"
  for p in $programs; do
    cp "$top/build/samples/$p" "$dir/$p"
  done
done < "$top/demo/layout"

mkdir -p "$drive/PACK"
cp "$top/build/tools/zarpack/zarpack" "$drive/PACK/ZARPACK"
cat > "$drive/zarsetup.cnf" <<CNF
# Zarnith demo configuration: the compressor, the delay, the mode.
c:\pack\zarpack
ASK
slow
CNF
