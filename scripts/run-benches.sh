#!/usr/bin/env bash
# Runs every benchmark program of the build tree and every load script under bench/.
# Each prints its figures as lines "BENCH <name> <value> <unit>"; they are repeated at the
# end as one summary.
set -uo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
status=0

run() {
  echo "== $*"
  "$@" 2>&1 | tee -a /dev/stderr | grep '^BENCH ' >>"$summary"
  local rc=${PIPESTATUS[0]}
  if [[ $rc -ne 0 ]]; then
    echo "!! $1 exited with status $rc"
    status=1
  fi
} 2>/dev/null

for exe in "$build"/bench/*; do
  [[ -f "$exe" && -x "$exe" ]] || continue
  run "$exe"
done
for script in "$root"/bench/*.sh; do
  [[ -f "$script" ]] || continue
  run "$script" "$build"
done

echo "== summary"
cat "$summary"
exit $status
