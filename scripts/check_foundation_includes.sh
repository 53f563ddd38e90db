#!/usr/bin/env bash
# The layer check: every folder of the framework includes only folders of lower layers, and the
# folders of one layer do not include each other (tests, *_test.cpp, and their fixtures, *Test.h,
# may include anything). A
# lower layer reaches an upper one only through an interface the upper layer installs.
# Usage: scripts/check_foundation_includes.sh [--all | --report] [repository root]
#   (none)    fails on an include against the order from a folder of the layers that are clear
#             (layers 1 to $enforced_through); CI runs this.
#   --all     fails on any include against the order, from every folder.
#   --report  prints every include against the order and a count per folder pair, exits 0.
set -euo pipefail
report=0
all=0
case ${1:-} in
  --report) report=1; all=1; shift ;;
  --all) all=1; shift ;;
esac
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The layers, lowest first: "folder:layer".
layers=(
  platform:1
  foundation:2
  settings:3 interaction_signals:3 consent:3
  signals:4
  measurement:5
  native:6
  web:7
  core:8
  native_ads:9
  formats:10
  mediation:11
  diagnostics:12 partner_adapter:12
)
# Every layer includes only lower layers, so the plain check covers them all (the same as --all).
enforced_through=12

declare -A layer_of
for entry in "${layers[@]}"; do layer_of[${entry%%:*}]=${entry##*:}; done

# A public header (include/TavrixMobileAds/X.h) belongs to the folder that defines X (X.cpp);
# one without a source of its own is plain vocabulary and belongs to none.
declare -A public_owner
while IFS= read -r source; do
  public_owner[$(basename "$source" .cpp)]=${source%%/*}
done < <(for f in "${!layer_of[@]}"; do [[ -d "$f" ]] && find "$f" -name '*.cpp' ! -name '*_test.cpp'; done)

status=0
declare -A pairs
while IFS= read -r -d '' file; do
  [[ "$file" == *_test.cpp || "$file" == *Test.h ]] && continue
  from=${file%%/*}
  from_layer=${layer_of[$from]}
  (( all || from_layer <= enforced_through )) || continue
  while IFS= read -r header; do
    top=${header%%/*}
    if [[ "$top" == TavrixMobileAds ]]; then
      name=$(basename "$header" .h)
      top=${public_owner[$name]:-}
      [[ -n "$top" ]] || continue
    fi
    # Only project headers count: their first component is a folder of the table.
    [[ "$header" == */* && -n "$top" && -n "${layer_of[$top]:-}" ]] || continue
    [[ "$top" == "$from" ]] && continue
    (( ${layer_of[$top]} < from_layer )) && continue
    if (( report )); then
      echo "$file includes \"$header\" ($from, layer $from_layer -> $top, layer ${layer_of[$top]})"
    else
      echo "$file includes \"$header\" ($from, layer $from_layer, may include only lower layers than $top's ${layer_of[$top]})" >&2
    fi
    pairs["$from -> $top"]=$(( ${pairs["$from -> $top"]:-0} + 1 ))
    status=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(for f in "${!layer_of[@]}"; do [[ -d "$f" ]] && echo "$f"; done | sort |
         xargs -I{} find {} -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [[ $status -eq 0 ]]; then
  if (( all )); then echo "every folder includes only folders of lower layers"
  else echo "the folders of layers 1 to $enforced_through include only folders of lower layers"; fi
  exit 0
fi
total=0
for pair in "${!pairs[@]}"; do total=$(( total + ${pairs[$pair]} )); done
{
  for pair in "${!pairs[@]}"; do printf '%5d  %s\n' "${pairs[$pair]}" "$pair"; done | sort -rn
  echo "$total includes in ${#pairs[@]} folder pairs run against the layer order"
} >&$(( report ? 1 : 2 ))
(( report )) && exit 0
exit 1
