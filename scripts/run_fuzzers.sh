#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time; fails on a crash or sanitizer report.
set -euo pipefail
dir=${1:-build-fuzz}
seconds=${2:-30}
status=0
shopt -s nullglob
for bin in "$dir"/*_fuzz; do
  name=$(basename "$bin")
  corpus=$(mktemp -d)
  mkdir -p "$dir/artifacts"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzz: $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$dir/artifacts/$name-" -print_final_stats=0 "$corpus" >"$corpus.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 60 "$corpus.log"; status=1
  fi
  rm -rf "$corpus" "$corpus.log"
done
exit $status
