#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time, several at once (FUZZ_JOBS, by
# default half the cores); fails on a crash or sanitizer report.
set -euo pipefail
dir=${1:-build-fuzz}
seconds=${2:-30}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
mkdir -p "$dir/artifacts"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run_one() {
  local bin=$1 name corpus
  name=$(basename "$bin")
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  if "$bin" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$dir/artifacts/$name-" -print_final_stats=0 "$corpus" >"$results/$name.log" 2>&1; then
    echo "fuzz: $name passed (${seconds}s)"
    rm -f "$results/$name.log"
  else
    echo "fuzz: $name FAILED"
  fi
  rm -rf "$corpus"
}

shopt -s nullglob
running=0
for bin in "$dir"/*_fuzz; do
  if (( running >= jobs )); then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$bin" &
  running=$((running + 1))
done
wait || true

status=0
for log in "$results"/*.log; do
  echo "== $(basename "$log" .log)"
  tail -n 60 "$log"
  status=1
done
exit $status
