#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says; names the
# files that are not and fails. Another major version of clang-format than 14 (Debian 12's)
# formats differently, so with one the check is skipped, with one line saying so.
#   scripts/check-format.sh [FILE...]    (default: every tracked .h and .cpp)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${CLANG_FORMAT:-clang-format}
if ! command -v "$tool" >/dev/null; then
  echo "check-format: skipped, $tool is not installed"
  exit 0
fi
version=$("$tool" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "check-format: skipped, $tool is version ${version:-unknown}, the check needs 14"
  exit 0
fi
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
else
  files=("$@")
fi
bad=0
for f in "${files[@]}"; do
  if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
    echo "check-format: not formatted: $f"
    bad=1
  fi
done
exit $bad
