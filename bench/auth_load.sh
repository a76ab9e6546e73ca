#!/usr/bin/env bash
# Load benchmark of the REST API's access control: two real `rest-server serve` processes
# at their default info level (loopback ports, one terminal registered on each), one with
# server.api.auth disabled and one with it enabled and one viewer token, which the client
# sends as "Authorization: Bearer <token>":
#   auth_off_devices_rps, auth_on_devices_rps, auth_overhead_ratio
#       GET /api/devices, 64 keep-alive connections; the ratio is on / off
# The rates are the best of ROUNDS (default 4) rounds of DURATION (default 2) seconds, each
# round measuring the server without auth and then the one with it.
# Usage: bench/auth_load.sh [build-dir]
set -euo pipefail

build=${1:-build}
duration=${DURATION:-2}
rounds=${ROUNDS:-4}
server_bin="$build/rest-server"
here=$(cd "$(dirname "$0")" && pwd)
load_name=auth_load
source "$here/lib/load.sh"

load_require wrk curl python3
[[ -x "$server_bin" ]] || load_fail "$server_bin is not built"
load_init

# --- the token: the first line `token create` prints; its hash from the entry after it ---
issued=$("$server_bin" token create --name bench --role viewer) || load_fail "token create failed"
token=$(head -n 1 <<<"$issued")
sha256=$(awk '$1 == "sha256:" {print $2}' <<<"$issued")
if [[ -z "$token" || ! "$sha256" =~ ^[0-9a-f]{64}$ ]]; then
  load_fail "token create printed no token and sha256"
fi
bearer=(-H "Authorization: Bearer $token")

# --- the servers --------------------------------------------------------------------------
serial=BENCH1
# Registers the terminal on the server started last.
register() {
  curl -sf -o /dev/null "http://127.0.0.1:$orvex_port/iclock/cdata?SN=$serial&options=all" ||
    load_fail "registering $serial failed"
}
# Fails unless GET /api/devices at the url (with the further curl arguments) lists the
# registered terminal.
check_listed() {
  local body
  body=$(curl -sf "${@:2}" "$1") || load_fail "GET $1 failed"
  grep -q "\"$serial\"" <<<"$body" || load_fail "GET $1 does not list $serial"
}

start_server off "" "auth: {enabled: false}"
off_pid=$server_pid
off_url="http://127.0.0.1:$api_port/api/devices"
register
check_listed "$off_url"

start_server on "" "auth: {enabled: true, tokens: [{name: bench, sha256: $sha256, role: viewer, tenants: \"*\"}]}"
on_pid=$server_pid
on_url="http://127.0.0.1:$api_port/api/devices"
register
status=$(curl -s -o /dev/null -w '%{http_code}' "$on_url")
[[ "$status" == 401 ]] || load_fail "GET $on_url without a token answered $status, not 401"
check_listed "$on_url" "${bearer[@]}"

# --- load ----------------------------------------------------------------------------------
wrk -t2 -c64 -d1s "$off_url" >/dev/null
wrk -t2 -c64 -d1s "${bearer[@]}" "$on_url" >/dev/null
# Rounds of both runs one after the other, keeping the best rate of each, so that a burst
# of outside load on this shared machine hits both alike.
offs=() ons=()
for _ in $(seq 1 "$rounds"); do
  offs+=("$(wrk_rps -t2 -c64 -d"${duration}s" "$off_url")")
  ons+=("$(wrk_rps -t2 -c64 -d"${duration}s" "${bearer[@]}" "$on_url")")
done
off=$(best "${offs[@]}")
on=$(best "${ons[@]}")

stop_server "$off_pid" off
stop_server "$on_pid" on

echo "BENCH auth_off_devices_rps $off req/s"
echo "BENCH auth_on_devices_rps $on req/s"
echo "BENCH auth_overhead_ratio $(ratio "$on" "$off") ratio"
