#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for the given number of seconds, starting
# from the seeds in fuzz/corpus/<target>/ and with the dictionary fuzz/<target>.dict when
# there is one (http_session: HTTP tokens). New inputs found go to a scratch corpus, so the
# committed seeds stay as they are.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for exe in "$build"/fuzz/*; do
  [[ -f "$exe" && -x "$exe" ]] || continue
  name=$(basename "$exe")
  seeds="$root/fuzz/corpus/$name"
  mkdir -p "$work/$name"
  echo "== fuzzing $name for ${seconds}s"
  args=("$work/$name")
  [[ -d "$seeds" ]] && args+=("$seeds")
  [[ -f "$root/fuzz/$name.dict" ]] && args=("-dict=$root/fuzz/$name.dict" "${args[@]}")
  ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "${args[@]}"
done
