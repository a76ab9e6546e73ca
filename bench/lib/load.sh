# shellcheck shell=bash
# Shared pieces of the load scripts bench/*.sh, sourced by them (this file is not run on
# its own): a scratch directory and child processes cleaned up on exit, free loopback
# ports, waiting for a listener, the real `rest-server serve` started and stopped, wrk
# runs that fail on errors, and nginx as the same-run reference.
#
# The sourcing script sets `load_name` (its name in error messages) first, and
# `server_bin` (the rest-server executable) when it starts the server, then calls
# load_init once.

load_fail() {
  echo "$load_name: $*" >&2
  exit 1
}

# Checks that every named tool is installed.
load_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || load_fail "$tool is not installed"
  done
}

# Makes the scratch directory $tmp and arranges for it and every process in load_pids to
# go when the script exits.
load_init() {
  tmp=$(mktemp -d)
  load_pids=()
  trap load_cleanup EXIT
}

load_cleanup() {
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to 15 s until 127.0.0.1:port accepts connections.
wait_port() {
  python3 - "$1" <<'PY'
import socket, sys, time
deadline = time.time() + 15
while time.time() < deadline:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}

# Starts `rest-server serve` at its default info level in the scratch directory $tmp/$1
# (its working directory, holding config.yaml and server.log), both servers on free
# loopback ports; sets server_pid, orvex_port and api_port, records the process in
# load_pids and waits until both ports listen. Further configuration may be given as YAML
# lines written from column 0: top-level lines as $2 (e.g. storage settings) and lines
# under server.api as $3 (e.g. auth settings); either may be empty.
start_server() {
  local dir=$tmp/$1 top=${2:-} api=${3:-}
  local exe lines
  exe=$(realpath "$server_bin")
  orvex_port=$(free_port)
  api_port=$(free_port)
  mkdir -p "$dir"
  {
    echo "server:"
    echo "  api:"
    echo "    host: 127.0.0.1"
    echo "    port: $api_port"
    if [[ -n "$api" ]]; then
      mapfile -t lines <<<"$api"
      printf '    %s\n' "${lines[@]}"
    fi
    echo "  orvex: {host: 127.0.0.1, port: $orvex_port}"
    [[ -z "$top" ]] || echo "$top"
  } >"$dir/config.yaml"
  (cd "$dir" && NO_COLOR=1 exec "$exe" serve --config config.yaml) >"$dir/server.log" 2>&1 &
  server_pid=$!
  load_pids+=("$server_pid")
  { wait_port "$orvex_port" && wait_port "$api_port"; } || { cat "$dir/server.log" >&2; load_fail "rest-server did not start"; }
}

# Stops the server with pid $1, started by start_server in $tmp/$2, with the signal $3
# (TERM when not given); fails, with the end of its log, unless it exits with status 0.
stop_server() {
  local pid=$1 dir=$tmp/$2 signal=${3:-TERM}
  kill -"$signal" "$pid"
  wait "$pid" || load_fail "rest-server exited with status $?: $(tail -5 "$dir/server.log")"
}

# Runs wrk with the given arguments, copies its report to stderr and fails on socket
# errors or non-2xx answers; prints the report.
wrk_checked() {
  local out
  out=$(wrk --timeout 10s "$@")
  echo "$out" >&2
  if grep -q -e 'Non-2xx or 3xx responses' -e 'Socket errors' <<<"$out"; then
    echo "$load_name: wrk reported failed requests" >&2
    return 1
  fi
  echo "$out"
}

# Requests per second of a wrk run (see wrk_checked).
wrk_rps() {
  local out
  out=$(wrk_checked "$@") || return 1
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

# Starts nginx on 127.0.0.1:port with a private prefix under $tmp/nginx, answering "OK" to
# every path; further location blocks may be given as the second argument (they take
# precedence over the catch-all "location /"). Waits until it listens.
start_nginx() {
  local port=$1 locations=${2:-}
  local nginx_bin
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  [[ -x "$nginx_bin" ]] || load_fail "nginx is not installed"
  mkdir -p "$tmp/nginx/logs"
  cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$port;
    location / { default_type text/plain; return 200 "OK"; }
$locations
  }
}
CONF
  "$nginx_bin" -p "$tmp/nginx" -e "$tmp/nginx/logs/error.log" -c "$tmp/nginx/nginx.conf" -g 'daemon off;' &
  load_pids+=($!)
  wait_port "$port" || { cat "$tmp/nginx/logs/error.log" >&2; load_fail "nginx did not start"; }
}

# The largest of the numbers given as arguments.
best() {
  python3 -c 'import sys; print(max(float(a) for a in sys.argv[1:]))' "$@"
}

# Prints a / b with three decimals.
ratio() {
  python3 -c "print(f'{$1 / $2:.3f}')"
}
