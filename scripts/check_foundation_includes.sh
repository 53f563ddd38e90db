#!/usr/bin/env bash
# Fails when a file of foundation/ (its tests excepted: they may include anything) includes a
# project header from outside foundation/ and platform/. Foundation reaches the modules above it
# only through interfaces they install (foundation/TVXReporting.h, foundation/TVXSettingsSeam.h).
# Usage: scripts/check_foundation_includes.sh [repository root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Exceptions, each "file:header" (none: foundation reaches settings, diagnostics and core only
# through the interfaces they install).
allowed=()

is_allowed() {
  local entry
  for entry in "${allowed[@]}"; do
    [[ "$entry" == "$1" ]] && return 0
  done
  return 1
}

status=0
while IFS= read -r -d '' file; do
  [[ "$file" == *_test.cpp ]] && continue
  while IFS= read -r header; do
    top=${header%%/*}
    # Only project headers count: their first component is a folder of the repository.
    [[ "$header" == */* && ( -d "$top" || -d "include/$top" ) ]] || continue
    [[ "$top" == foundation || "$top" == platform ]] && continue
    is_allowed "$file:$header" && continue
    echo "$file includes \"$header\" (foundation may include only foundation/ and platform/)" >&2
    status=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find foundation -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [[ $status -eq 0 ]]; then echo "foundation includes only foundation/ and platform/"; fi
exit $status
