#!/usr/bin/env bash
# Runs each test binary of a build whole, N times, several runs at once, while a busy loop spins
# on every core this script may use, and reports each test that failed at least once.
# Builds nothing. Exits 1 when a test failed, 2 on bad usage.
#
#   scripts/stress_tests.sh [-n RUNS] [-j PARALLEL] [-t SECONDS] [BUILD [BINARY...]]
#
#   -n RUNS      runs of each binary (default 20)
#   -j PARALLEL  runs at once (default: half the usable cores, at least 2)
#   -t SECONDS   time limit of one run (default 900); a run past it counts as failed
#   BUILD        the build folder (default build)
#   BINARY       only these binaries (tvx_core_tests or a path); default every <BUILD>/tvx_*_tests
#
# Prefix `taskset -c 8-14` to keep it (and its load) on those cores. Logs of failing runs stay
# in the folder printed at the start.
set -euo pipefail

usage() { sed -n '5,12s/^# \{0,1\}//p' "$0" >&2; exit 2; }

cores=$(nproc)
runs=20
parallel=$(( cores / 2 > 2 ? cores / 2 : 2 ))
limit=900
while getopts "n:j:t:h" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    j) parallel=$OPTARG ;;
    t) limit=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $runs =~ ^[1-9][0-9]*$ && $parallel =~ ^[1-9][0-9]*$ && $limit =~ ^[1-9][0-9]*$ ]] || usage
build=${1:-build}
shift $(( $# > 0 ? 1 : 0 ))
[[ -d $build ]] || { echo "no build folder: $build" >&2; exit 2; }

binaries=()
if (( $# > 0 )); then
  for b in "$@"; do
    [[ $b == */* ]] || b=$build/$b
    binaries+=("$b")
  done
else
  shopt -s nullglob
  binaries=("$build"/tvx_*_tests)
  shopt -u nullglob
fi
(( ${#binaries[@]} > 0 )) || { echo "no test binaries in $build" >&2; exit 2; }
for i in "${!binaries[@]}"; do
  [[ -f ${binaries[i]} && -x ${binaries[i]} ]] || { echo "not an executable: ${binaries[i]}" >&2; exit 2; }
  binaries[i]=$(realpath "${binaries[i]}")
done

logs=$(mktemp -d "${TMPDIR:-/tmp}/tvx-stress.XXXXXX")
# The load and the runs each go in a process group of their own (job control), ended as a whole.
set -m
groups=()
stop() {
  local group
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  for group in "${groups[@]}"; do wait "$group" 2>/dev/null || true; done
  groups=()
}
trap stop EXIT
trap 'exit 130' INT TERM

(
  trap - EXIT INT TERM
  for (( i = 0; i < cores; i++ )); do while :; do :; done & done
  wait
) &
groups+=($!)

echo "stress: ${#binaries[@]} binaries x $runs runs, $parallel at once, load on $cores cores; logs in $logs"

# One run, in the build folder as under ctest; its log is kept only when it failed.
run_one() {
  local bin=$1 n=$2 limit=$3 logs=$4 log rc=0
  log=$logs/$(basename "$bin").$n.log
  { (cd "$(dirname "$bin")" && exec timeout --foreground -k 10 "$limit" "$bin" --gtest_color=no) >"$log" 2>&1; } 2>/dev/null || rc=$?
  if (( rc == 0 )); then rm -f "$log"; else echo "exit $rc$( (( rc == 124 )) && echo ': time limit')" >>"$log"; fi
}
export -f run_one

(
  trap - EXIT INT TERM
  for b in "${binaries[@]}"; do
    for (( n = 1; n <= runs; n++ )); do printf '%s\0%s\0' "$b" "$n"; done
  done | xargs -0 -n 2 -P "$parallel" bash -c 'run_one "$3" "$4" "$1" "$2"' _ "$limit" "$logs"
) &
runner=$!
groups+=("$runner")
wait "$runner" || true  # the runs go in the background so that a signal ends this wait at once
stop

# The tests each failing log names: gtest's failure summary, or the test that was running when the
# run crashed or ran out of time.
report=$logs/report.txt
shopt -s nullglob
for log in "$logs"/*.log; do
  bin=$(basename "$log"); bin=${bin%.*.log}
  {
    sed -n 's/^\[  FAILED  \] \([^ ,]*\).*/\1/p' "$log" | grep -v '^[0-9]*$' || true
    if ! grep -q '^\[==========\] .* ran\.' "$log"; then
      awk '/^\[ RUN      \]/ {t = $4} /^\[       OK \]|^\[  FAILED  \]/ {t = ""} END {print (t == "" ? "(no test: exit before or after the tests)" : t " (crashed or timed out)")}' "$log"
    fi
  } | sort -u | sed "s|\$|\t$bin|"
done | sort | uniq -c | sort -rn | sed 's/^ *\([0-9]*\) /\1\t/' >"$report"
shopt -u nullglob

if [[ ! -s $report ]]; then
  echo "stress: no failure in $runs runs of each binary"
  rm -f "$report"
  rmdir "$logs"
  exit 0
fi
echo "stress: tests that failed (times, test, binary); logs in $logs"
awk -F'\t' '{printf "  %3dx  %s  (%s)\n", $1, $2, $3}' "$report"
exit 1
