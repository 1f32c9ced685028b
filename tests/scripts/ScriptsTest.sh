#!/usr/bin/env bash
# The scripts' own rules, without building: scripts/run finds a relative FILE from the caller's
# folder, and scripts/setup stops with a clear message where it would need a sudo that is missing.
# Usage: ScriptsTest.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

Expect() { # what, got, wanted
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got [$2], wanted [$3]"
    failures=$((failures + 1))
  fi
}

# shellcheck source=../../scripts/run
source "$source_dir/scripts/run"
mkdir -p "$work/data/sub" "$work/elsewhere"
cd "$work/elsewhere"
while IFS='|' read -r given wanted; do
  Expect "run resolves $given" "$(ResolveFile "$given")" "$wanted"
done <<CASES
../data/sub/records.sdf|$work/elsewhere/../data/sub/records.sdf
records.sdf|$work/elsewhere/records.sdf
$work/data/records.sdf|$work/data/records.sdf
-platform|-platform
CASES

# A user who is not root, on a machine without sudo, with a package missing.
stubs=$work/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\necho 1000\n' >"$stubs/id"
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"
chmod +x "$stubs/id" "$stubs/dpkg-query"
for tool in sort grep bash env; do
  ln -s "$(command -v "$tool")" "$stubs/$tool"
done
status=0
output=$(PATH=$stubs bash "$source_dir/scripts/setup" run 2>&1) || status=$?
Expect "setup without sudo exits" "$status" 1
Expect "setup without sudo says so" "$(grep -c 'needs root rights, and sudo is not installed' <<<"$output")" 1
Expect "setup names the packages" "$(grep -c 'apt-get install --no-install-recommends .*cmake' <<<"$output")" 1

[ "$failures" -eq 0 ] && echo "scripts: every case passed"
exit "$failures"
