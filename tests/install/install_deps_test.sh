#!/usr/bin/env bash
# install_deps_test.sh: scripts/install-deps.sh against stand-ins for dpkg-query, id, sudo
# and apt-get, one row per situation: root, a user with a working sudo, a user whose sudo
# fails, a user without sudo, nothing missing.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnith-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT

fakes="$work/bin"
mkdir -p "$fakes"
cat > "$fakes/dpkg-query" <<'SH'
#!/bin/bash
# Every package is installed but those named in MISSING.
for p in $MISSING; do [ "$p" = "${@: -1}" ] && exit 1; done
printf 'install ok installed'
SH
cat > "$fakes/id" <<'SH'
#!/bin/bash
echo "$FAKE_UID"
SH
cat > "$fakes/apt-get" <<'SH'
#!/bin/bash
echo "apt-get $*" >> "$CALLS"
SH
cat > "$fakes/sudo-works" <<'SH'
#!/bin/bash
echo "sudo" >> "$CALLS"
exec env "$@"  # takes NAME=value words as sudo does
SH
cat > "$fakes/sudo-fails" <<'SH'
#!/bin/bash
echo "sudo: a password is required" >&2
exit 1
SH
chmod +x "$fakes"/*
for tool in grep cat env; do ln -s "$(command -v $tool)" "$fakes/$tool"; done

failures=0
# uid | sudo (works, fails, none) | missing | status | calls, joined with ";" | a line of the output
while IFS='|' read -r uid sudo missing status calls says; do
  rm -f "$fakes/sudo" "$work/calls"
  touch "$work/calls"
  [ "$sudo" = none ] || ln -s "$fakes/sudo-$sudo" "$fakes/sudo"
  got_status=0
  out=$(env -i PATH="$fakes" FAKE_UID="$uid" MISSING="$missing" CALLS="$work/calls" \
        /bin/bash "$script" 2>&1) || got_status=$?
  got_calls=$(paste -sd';' "$work/calls" 2>/dev/null || tr '\n' ';' < "$work/calls")
  row="uid $uid, sudo $sudo, missing '$missing'"
  if [ "$got_status" != "$status" ]; then echo "FAIL $row: status $got_status, not $status"; failures=$((failures + 1)); fi
  if [ "$got_calls" != "$calls" ]; then echo "FAIL $row: calls '$got_calls', not '$calls'"; failures=$((failures + 1)); fi
  if [ -n "$says" ] && [[ "$out" != *"$says"* ]]; then echo "FAIL $row: output lacks '$says':"; echo "$out"; failures=$((failures + 1)); fi
done <<'ROWS'
0|none|nasm ansilove|0|apt-get update -qq;apt-get install -y -qq --no-install-recommends nasm ansilove|Missing Debian packages: nasm ansilove
1000|works|ansilove|0|sudo;apt-get update -qq;sudo;apt-get install -y -qq --no-install-recommends ansilove|
1000|fails|ansilove|1||    apt-get update && apt-get install -y --no-install-recommends ansilove
1000|none|nasm ansilove|1||    apt-get update && apt-get install -y --no-install-recommends nasm ansilove
1000|none||0||
ROWS
[ "$failures" -eq 0 ] && echo "ok: every row"
exit "$failures"
