#!/usr/bin/env bash
# Installs the Debian packages that building and testing Zarnith need, when missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libncurses-dev libvterm-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nasm dosbox gzip tmux
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
