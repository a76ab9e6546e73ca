#!/usr/bin/env bash
# Load benchmark of the push endpoint, with nginx answering a fixed "OK" as the reference
# measured in the same run, both driven by wrk over loopback:
#   poll_rps, nginx_rps, poll_rps_ratio  GET /iclock/getrequest of a tracked terminal with
#                                        nothing queued, 64 keep-alive connections
#   upload_punches_per_s                 POST /iclock/cdata of 100 ATTLOG lines each
#   idle_conns_rss_mb                    resident memory of the endpoint while 10,000
#                                        keep-alive connections are open and idle; polls
#                                        on other connections must still be answered
# Usage: bench/push_load.sh [build-dir]   (DURATION=seconds per measurement, default 5)
set -euo pipefail

build=${1:-build}
duration=${DURATION:-5}
idle_conns=${IDLE_CONNS:-10000}
server_bin="$build/bench/push_bench_server"
load_name=push_load
source "$(dirname "$0")/lib/load.sh"

load_require wrk python3
[[ -x "$server_bin" ]] || load_fail "$server_bin is not built"

# Room for the idle connections on both ends (the endpoint inherits the limit).
want_fds=$((idle_conns + 1024))
hard=$(ulimit -Hn)
if [[ "$hard" != unlimited && "$hard" -lt "$want_fds" ]]; then
  load_fail "the open-file limit ($hard) is below $want_fds"
fi
ulimit -n "$want_fds"

load_init

vmrss_mb() {
  awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"
}

# --- the endpoint ---------------------------------------------------------------------
push_port=$(free_port)
"$server_bin" "$push_port" 300 >"$tmp/push.log" 2>&1 &
push_pid=$!
load_pids+=("$push_pid")
wait_port "$push_port" || { cat "$tmp/push.log" >&2; exit 1; }
python3 -c "import urllib.request, sys; urllib.request.urlopen('http://127.0.0.1:$push_port/iclock/cdata?SN=BENCH1').read()"

# --- nginx answering "OK" ---------------------------------------------------------------
nginx_port=$(free_port)
start_nginx "$nginx_port"

# --- polls against nginx and the endpoint -----------------------------------------------
poll_url="http://127.0.0.1:$push_port/iclock/getrequest?SN=BENCH1"
wrk -t2 -c64 -d1s "$poll_url" >/dev/null
wrk -t2 -c64 -d1s "http://127.0.0.1:$nginx_port/" >/dev/null
nginx_rps=$(wrk_rps -t2 -c64 -d"${duration}s" "http://127.0.0.1:$nginx_port/")
poll_rps=$(wrk_rps -t2 -c64 -d"${duration}s" "$poll_url")

# --- uploads of 100 punches -------------------------------------------------------------
cat >"$tmp/upload.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/plain"
local lines = {}
for i = 1, 100 do
  lines[#lines + 1] = string.format("%d\t2026-01-05 %02d:%02d:%02d\t%d\t1\t0\t0\t0", 1000 + i, 8 + i % 10, i % 60, (i * 7) % 60, i % 2)
end
wrk.body = table.concat(lines, "\n") .. "\n"
LUA
upload_url="http://127.0.0.1:$push_port/iclock/cdata?SN=BENCH1&table=ATTLOG&Stamp=1"
wrk -t2 -c32 -d1s -s "$tmp/upload.lua" "$upload_url" >/dev/null
upload_rps=$(wrk_rps -t2 -c32 -d"${duration}s" -s "$tmp/upload.lua" "$upload_url")

# --- idle keep-alive connections -------------------------------------------------------
cat >"$tmp/idle.py" <<'PY'
# Opens n keep-alive connections, polls once on each, then holds them idle.
import socket, sys, time
port, n = int(sys.argv[1]), int(sys.argv[2])
request = b"GET /iclock/getrequest?SN=BENCH1 HTTP/1.1\r\nHost: bench\r\n\r\n"
held = []
for _ in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    data = b""
    while not data.endswith(b"\r\n\r\nOK"):
        chunk = s.recv(4096)
        if not chunk:
            sys.exit("connection closed before the reply")
        data += chunk
    held.append(s)
print("open", len(held), flush=True)
time.sleep(3600)
PY
python3 "$tmp/idle.py" "$push_port" "$idle_conns" >"$tmp/idle.out" &
idle_pid=$!
load_pids+=("$idle_pid")
for _ in $(seq 1 600); do
  grep -q '^open' "$tmp/idle.out" && break
  kill -0 "$idle_pid" 2>/dev/null || load_fail "opening the idle connections failed"
  sleep 0.2
done
grep -q '^open' "$tmp/idle.out" || load_fail "the idle connections did not open in time"
sleep 1
rss_idle=$(vmrss_mb "$push_pid")
idle_poll_rps=$(wrk_rps -t1 -c16 -d2s "$poll_url")
rss_after=$(vmrss_mb "$push_pid")
idle_rss=$(python3 -c "print(max($rss_idle, $rss_after))")
still_open=$(ss -Htn state established "( sport = :$push_port )" 2>/dev/null | wc -l || echo 0)
echo "idle connections still established at the endpoint: $still_open" >&2
kill "$idle_pid" 2>/dev/null || true

poll_ratio=$(ratio "$poll_rps" "$nginx_rps")
upload_pps=$(python3 -c "print(f'{$upload_rps * 100:.0f}')")
echo "targets: poll_rps_ratio >= 0.5, upload_punches_per_s >= 500000, idle_conns_rss_mb <= 96"
echo "BENCH poll_rps $poll_rps req/s"
echo "BENCH nginx_rps $nginx_rps req/s"
echo "BENCH poll_rps_ratio $poll_ratio ratio"
echo "BENCH upload_punches_per_s $upload_pps punches/s"
echo "BENCH idle_conns_rss_mb $idle_rss MB"
echo "BENCH idle_conns_poll_rps $idle_poll_rps req/s"
