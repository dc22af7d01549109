#!/usr/bin/env bash
# Installs the Debian packages that building and testing Zarnith need, when missing.
# As root it installs them; as a normal user it uses sudo where sudo exists, and otherwise
# (or when sudo fails) prints the one line an administrator must run, and fails.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config   # the compiler and the build
  file                                           # cpack reads the programs' libraries with it
  libncurses-dev libvterm-dev                    # terminfo; a child program's screen
  libgtest-dev                                   # the tests
  nasm dosbox                                    # the 8086 expander and samples; DOS runs
  gzip                                           # zarpack's benchmark compares with gzip -9
  libunicorn-dev                                 # the benchmark counts the expanders' instructions
  tmux                                           # trying the program by hand in a pane
  ansilove                                       # the README's pictures, failed tests' screens
  xvfb xdotool x11-apps                          # DOSBox's window tested: a display, typing, xwd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
echo "Missing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  exit 0
fi
if command -v sudo >/dev/null 2>&1 &&
   sudo apt-get update -qq &&
   sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  exit 0
fi
echo "Installing them needs root: ask an administrator to run" >&2
echo "" >&2
echo "    $line" >&2
echo "" >&2
exit 1
