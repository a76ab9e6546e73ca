#!/usr/bin/env bash
# A private MariaDB server for the tests, in a directory of its own.
#
#   mariadb-fixture.sh start   <dir> [seed.sql ...]   create <dir>, start a server, run the seeds
#   mariadb-fixture.sh stop    <dir>                  shut the server down and remove <dir>
#   mariadb-fixture.sh restart <dir>                  stop and start the server (same port, same data)
#   mariadb-fixture.sh sql     <dir> [database]       run SQL from standard input as the admin user
#
# The server listens on 127.0.0.1 on a free port and on a socket in <dir> (or in a
# directory under /tmp when the path of <dir> is too long for a socket). Nothing outside
# <dir> (and that socket directory) is read or written: no option files, no system data
# directory, no system service. As root the server runs as root.
#
# <dir>/fixture.env describes the running server, one KEY=value a line:
#   MARIADB_HOST, MARIADB_PORT, MARIADB_SOCKET, MARIADB_DATABASE (an empty database),
#   MARIADB_USER and MARIADB_PASSWORD (a test user with every privilege except GRANT),
#   MARIADB_ADMIN_USER and MARIADB_ADMIN_PASSWORD (every privilege).
# Seed files run as the admin user, in the order given, with MARIADB_DATABASE as the
# current database. The tests find the server through ORVEX_TEST_MARIADB=<dir>.
set -euo pipefail

die() { echo "mariadb-fixture: $*" >&2; exit 1; }

[[ $# -ge 2 ]] || die "usage: $0 start|stop|restart|sql <dir> [...]"
cmd=$1
dir=$(realpath -m -- "$2")
shift 2
envfile=$dir/fixture.env

# Reads fixture.env into the variables of the same names.
load_env() {
  [[ -f $envfile ]] || die "no fixture in $dir"
  while IFS='=' read -r key value; do
    [[ $key =~ ^MARIADB_[A-Z_]+$|^FIXTURE_[A-Z_]+$ ]] && printf -v "$key" '%s' "$value"
  done <"$envfile"
}

server_pid() { cat "$dir/server.pid" 2>/dev/null || true; }

# Client options for the admin user over TCP; the password travels in the environment.
admin_client() {
  local program=$1
  shift
  MYSQL_PWD=$MARIADB_ADMIN_PASSWORD "$program" --no-defaults --protocol=tcp --host=127.0.0.1 \
    --port="$MARIADB_PORT" --user="$MARIADB_ADMIN_USER" "$@"
}

# Starts mariadbd in the background and waits until it answers. Returns 2 when the port
# was taken, 1 on any other failure.
launch() {
  local port=$1 socket=$2 pid i
  : >"$dir/mariadbd.err"
  setsid mariadbd --no-defaults --user="$(id -un)" \
    --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --socket="$socket" --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
    --pid-file="$dir/mariadbd.pid" --log-error="$dir/mariadbd.err" \
    --skip-log-bin --innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
    --max-connections=500 </dev/null >>"$dir/mariadbd.out" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/server.pid"
  for ((i = 0; i < 600; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      grep -q 'Address already in use' "$dir/mariadbd.err" && return 2
      tail -n 20 "$dir/mariadbd.err" >&2
      return 1
    fi
    if mariadb-admin --no-defaults --socket="$socket" --connect-timeout=1 ping >/dev/null 2>&1 &&
      (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  tail -n 20 "$dir/mariadbd.err" >&2
  return 1
}

# Stops the server of $dir (if one runs) and waits for it to end.
shutdown_server() {
  local pid i
  pid=$(server_pid)
  [[ -n $pid ]] || return 0
  if kill -TERM "$pid" 2>/dev/null; then
    for ((i = 0; i < 300; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  fi
  rm -f "$dir/server.pid"
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

random_secret() { head -c 18 /dev/urandom | base64 | tr '+/' '-_'; }

start() {
  # A leftover of an earlier run in the same place is stopped and replaced.
  if [[ -f $envfile ]]; then stop; fi
  mkdir -p "$dir/data" "$dir/tmp"

  local socket=$dir/mysqld.sock socketdir=""
  if ((${#socket} > 100)); then
    socketdir=$(mktemp -d /tmp/mariadb-fixture.XXXXXX)
    socket=$socketdir/mysqld.sock
  fi
  # Written first so that stop can clean up after a failed start.
  printf 'FIXTURE_SOCKET_DIR=%s\n' "$socketdir" >"$envfile"

  mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --skip-test-db --skip-name-resolve >"$dir/install.log" 2>&1 ||
    { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }

  local port rc attempt
  for ((attempt = 0; attempt < 20; attempt++)); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    rc=0
    launch "$port" "$socket" || rc=$?
    [[ $rc -eq 2 ]] && continue
    [[ $rc -eq 0 ]] || die "mariadbd did not start (see $dir/mariadbd.err)"
    break
  done
  [[ ${rc:-1} -eq 0 ]] || die "no free port found"

  local password admin_password
  password=$(random_secret)
  admin_password=$(random_secret)
  # The installer gives the account of the current system user socket authentication.
  mariadb --no-defaults --socket="$socket" --user="$(id -un)" <<SQL
CREATE DATABASE orvex_test;
CREATE USER 'orvex_admin'@'%' IDENTIFIED BY '$admin_password';
GRANT ALL PRIVILEGES ON *.* TO 'orvex_admin'@'%' WITH GRANT OPTION;
CREATE USER 'orvex_test'@'%' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'orvex_test'@'%';
SQL

  cat >"$envfile" <<EOF
MARIADB_HOST=127.0.0.1
MARIADB_PORT=$port
MARIADB_SOCKET=$socket
MARIADB_DATABASE=orvex_test
MARIADB_USER=orvex_test
MARIADB_PASSWORD=$password
MARIADB_ADMIN_USER=orvex_admin
MARIADB_ADMIN_PASSWORD=$admin_password
FIXTURE_SOCKET_DIR=$socketdir
EOF
  chmod 600 "$envfile"

  local seed
  for seed in "$@"; do
    [[ -f $seed ]] || die "seed file $seed not found"
    sql <"$seed" || die "seed file $seed failed"
  done
  echo "mariadb-fixture: server on 127.0.0.1:$port, ORVEX_TEST_MARIADB=$dir"
}

stop() {
  [[ -e $dir ]] || return 0
  shutdown_server
  local FIXTURE_SOCKET_DIR=""
  if [[ -f $envfile ]]; then load_env; fi
  [[ -n $FIXTURE_SOCKET_DIR && $FIXTURE_SOCKET_DIR == /tmp/mariadb-fixture.* ]] && rm -rf -- "$FIXTURE_SOCKET_DIR"
  rm -rf -- "$dir"
}

restart() {
  load_env
  shutdown_server
  launch "$MARIADB_PORT" "$MARIADB_SOCKET" || die "mariadbd did not restart (see $dir/mariadbd.err)"
}

sql() {
  load_env
  admin_client mariadb --batch "${1:-$MARIADB_DATABASE}"
}

case $cmd in
  start) start "$@" ;;
  stop) stop ;;
  restart) restart ;;
  sql) sql "$@" ;;
  *) die "unknown command $cmd" ;;
esac
