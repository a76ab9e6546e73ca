#!/usr/bin/env bash
# Load benchmark of the whole application: the real `rest-server serve` at its default
# info level and default configuration (only both servers on free loopback ports), with
# nginx measured in the same run over the same requests as the reference:
#   app_poll_rps, app_nginx_poll_rps, app_poll_ratio
#       GET /iclock/getrequest of a registered terminal with nothing queued, 64 keep-alive
#       connections (nginx answers "OK" to the same requests)
#   app_poll_close_rps, app_nginx_poll_close_rps, app_poll_close_ratio
#       the same with "Connection: close", a new connection per poll, as terminals in the
#       field poll
#   app_upload_punches_per_s, app_nginx_upload_punches_per_s, app_upload_ratio
#       2,000,000 distinct punches through POST /iclock/cdata?table=ATTLOG, 1,000 lines a
#       body (a terminal's backlog), 8 connections (nginx reads and drops the bodies)
#   app_attendance_mb_per_s, app_nginx_attendance_mb_per_s, app_attendance_ratio
#       GET /api/attendance of those 2,000,000 punches, read as it comes (nginx serves
#       the same body as a static file); best of three
# The poll rates are the best of ROUNDS (default 4) rounds of DURATION (default 2) seconds.
# Usage: bench/app_load.sh [build-dir]
set -euo pipefail

build=${1:-build}
duration=${DURATION:-2}
rounds=${ROUNDS:-4}
lines_per_body=1000
bodies=2000
server_bin="$build/rest-server"
here=$(cd "$(dirname "$0")" && pwd)
load_name=app_load
source "$here/lib/load.sh"

load_require wrk curl python3
[[ -x "$server_bin" ]] || load_fail "$server_bin is not built"
load_init

# --- the application -------------------------------------------------------------------
start_server server
serial=BENCH1
curl -sf -o /dev/null "http://127.0.0.1:$orvex_port/iclock/cdata?SN=$serial&options=all" ||
  load_fail "registering $serial failed"

# --- nginx: "OK" to every path, the attendance body as a static file --------------------
nginx_port=$(free_port)
# nginx's workers may run as another user (nobody, when started by root).
mkdir -p "$tmp/www"
chmod 711 "$tmp"
chmod 755 "$tmp/www"
start_nginx "$nginx_port" "    location = /attendance.json { root $tmp/www; default_type application/json; }"

# --- polls -------------------------------------------------------------------------------
poll_url="http://127.0.0.1:$orvex_port/iclock/getrequest?SN=$serial"
nginx_url="http://127.0.0.1:$nginx_port/iclock/getrequest?SN=$serial"
close=(-H "Connection: close")
wrk -t2 -c64 -d1s "$poll_url" >/dev/null
wrk -t2 -c64 -d1s "$nginx_url" >/dev/null
# Rounds of the four runs one after the other, keeping the best rate of each, so that a
# burst of outside load on this shared machine hits all of them alike.
nginx_polls=() app_polls=() nginx_closes=() app_closes=()
for _ in $(seq 1 "$rounds"); do
  nginx_polls+=("$(wrk_rps -t2 -c64 -d"${duration}s" "$nginx_url")")
  app_polls+=("$(wrk_rps -t2 -c64 -d"${duration}s" "$poll_url")")
  nginx_closes+=("$(wrk_rps -t2 -c64 -d"${duration}s" "${close[@]}" "$nginx_url")")
  app_closes+=("$(wrk_rps -t2 -c64 -d"${duration}s" "${close[@]}" "$poll_url")")
done
nginx_poll=$(best "${nginx_polls[@]}")
app_poll=$(best "${app_polls[@]}")
nginx_poll_close=$(best "${nginx_closes[@]}")
app_poll_close=$(best "${app_closes[@]}")

# --- uploads -----------------------------------------------------------------------------
# Seconds taken by one upload run of every punch (see bench/lib/attlog_upload.py).
upload_seconds() {
  local out
  out=$(python3 "$here/lib/attlog_upload.py" "$1" "/iclock/cdata?SN=$serial&table=ATTLOG" \
    "$lines_per_body" "$bodies" 8 "$2") || return 1
  echo "$out" >&2
  awk '{print $4}' <<<"$out"
}
punches=$((lines_per_body * bodies))
app_upload_s=$(upload_seconds "$orvex_port" "OK: {lines}")
nginx_upload_s=$(upload_seconds "$nginx_port" -)

# --- the attendance listing --------------------------------------------------------------
curl -sf -o "$tmp/www/attendance.json" "http://127.0.0.1:$api_port/api/attendance" ||
  load_fail "GET /api/attendance failed"
chmod 644 "$tmp/www/attendance.json"
stored=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\"dateTime\""))' \
  "$tmp/www/attendance.json")
[[ "$stored" == "$punches" ]] || load_fail "the listing holds $stored punches, not $punches"

# Bytes and seconds of one GET of the url, the body read and dropped as it comes.
transfer() {
  curl -sf -o /dev/null -w '%{size_download} %{time_total}\n' "$1"
}
# The best MB/s of the transfers given on stdin.
best_mb_per_s() {
  python3 -c 'import sys; print(f"{max(int(b) / float(t) / 1e6 for b, t in map(str.split, sys.stdin)):.1f}")'
}
app_transfers=() nginx_transfers=()
for _ in 1 2 3; do
  nginx_transfers+=("$(transfer "http://127.0.0.1:$nginx_port/attendance.json")")
  app_transfers+=("$(transfer "http://127.0.0.1:$api_port/api/attendance")")
done
printf 'attendance listing, bytes and seconds: app %s; nginx %s\n' "${app_transfers[*]}" "${nginx_transfers[*]}" >&2
app_mb=$(printf '%s\n' "${app_transfers[@]}" | best_mb_per_s)
nginx_mb=$(printf '%s\n' "${nginx_transfers[@]}" | best_mb_per_s)

stop_server "$server_pid" server

per_s() {
  python3 -c "print(f'{$1 / $2:.0f}')"
}
app_upload=$(per_s "$punches" "$app_upload_s")
nginx_upload=$(per_s "$punches" "$nginx_upload_s")
echo "targets: app_poll_ratio >= 0.8, app_poll_close_ratio >= 0.9, app_attendance_mb_per_s >= 400," \
  "app_upload_punches_per_s >= 1000000"
echo "BENCH app_poll_rps $app_poll req/s"
echo "BENCH app_nginx_poll_rps $nginx_poll req/s"
echo "BENCH app_poll_ratio $(ratio "$app_poll" "$nginx_poll") ratio"
echo "BENCH app_poll_close_rps $app_poll_close req/s"
echo "BENCH app_nginx_poll_close_rps $nginx_poll_close req/s"
echo "BENCH app_poll_close_ratio $(ratio "$app_poll_close" "$nginx_poll_close") ratio"
echo "BENCH app_upload_punches_per_s $app_upload punches/s"
echo "BENCH app_nginx_upload_punches_per_s $nginx_upload punches/s"
echo "BENCH app_upload_ratio $(ratio "$app_upload" "$nginx_upload") ratio"
echo "BENCH app_attendance_mb_per_s $app_mb MB/s"
echo "BENCH app_nginx_attendance_mb_per_s $nginx_mb MB/s"
echo "BENCH app_attendance_ratio $(ratio "$app_mb" "$nginx_mb") ratio"
