#!/usr/bin/env bash
# Load benchmark of durable storage through the real `rest-server serve` (info level,
# loopback ports), the memory-only server measured in the same run as the reference:
#   durable_upload_punches_per_s, durable_memory_upload_punches_per_s, durable_upload_ratio
#       1,000,000 distinct punches through POST /iclock/cdata?table=ATTLOG, 100 lines a
#       body, 32 connections, each for a terminal of its own; storage.sync normal against
#       no storage at all
#   durable_upload_full_punches_per_s
#       the same with storage.sync full (every commit synced to the disk)
#   durable_bytes_per_punch
#       the database's size on disk (with its write-ahead log) after the normal run, per
#       punch
#   reload_s_per_million_punches
#       seconds from the start of `rest-server serve` on that file until both listeners
#       answer (the store is read back before serving), per million punches stored
# Usage: bench/durable_load.sh [build-dir]
set -euo pipefail

build=${1:-build}
lines_per_body=100
bodies=${BODIES:-10000}
connections=32
server_bin="$build/rest-server"
here=$(cd "$(dirname "$0")" && pwd)
load_name=durable_load
source "$here/lib/load.sh"

load_require curl python3
[[ -x "$server_bin" ]] || load_fail "$server_bin is not built"
load_init
punches=$((lines_per_body * bodies))

# Punches per second of one upload run of every punch to the running server.
upload_rate() {
  local out
  out=$(python3 "$here/lib/attlog_upload.py" "$orvex_port" "/iclock/cdata?SN=DUR{conn}&table=ATTLOG" \
    "$lines_per_body" "$bodies" "$connections" "OK: {lines}") || load_fail "upload failed"
  echo "$out" >&2
  awk -v n="$punches" '{printf "%.0f\n", n / $4}' <<<"$out"
}

# The number of punches GET /api/attendance lists.
listed() {
  curl -sf "http://127.0.0.1:$api_port/api/attendance" |
    python3 -c 'import sys; print(sys.stdin.buffer.read().count(b"\"dateTime\""))'
}

start_server memory
memory_rate=$(upload_rate)
stop_server "$server_pid" memory INT

start_server normal "storage: {path: $tmp/normal/orvex.db, sync: normal}"
normal_rate=$(upload_rate)
stop_server "$server_pid" normal INT
bytes=$(du -cb "$tmp/normal/orvex.db"* | awk 'END {print $1}')

start_server full "storage: {path: $tmp/full/orvex.db, sync: full}"
full_rate=$(upload_rate)
stop_server "$server_pid" full INT

begin=$(date +%s.%N)
start_server normal "storage: {path: $tmp/normal/orvex.db, sync: normal}"
end=$(date +%s.%N)
stored=$(listed)
stop_server "$server_pid" normal INT
[[ "$stored" == "$punches" ]] || load_fail "after the restart the listing holds $stored punches, not $punches"

echo "targets: durable_upload_punches_per_s >= 300000, durable_upload_ratio >= 0.4," \
  "reload_s_per_million_punches <= 1.0"
echo "BENCH durable_upload_punches_per_s $normal_rate punches/s"
echo "BENCH durable_memory_upload_punches_per_s $memory_rate punches/s"
echo "BENCH durable_upload_ratio $(ratio "$normal_rate" "$memory_rate") ratio"
echo "BENCH durable_upload_full_punches_per_s $full_rate punches/s"
echo "BENCH durable_bytes_per_punch $(python3 -c "print(f'{$bytes / $punches:.1f}')") bytes"
echo "BENCH reload_s_per_million_punches $(python3 -c "print(f'{($end - $begin) * 1e6 / $punches:.3f}')") s"
