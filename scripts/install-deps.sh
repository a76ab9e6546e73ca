#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the fuzzers need.
# Idempotent: when everything is present it only asks dpkg and exits, without touching apt.
set -euo pipefail

packages=(
  # compiler, build and test tools
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  # libraries of the server
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libssl-dev libfmt-dev libyaml-cpp-dev libcli11-dev libre2-dev
  libhowardhinnant-date-dev tzdata
  libmariadb-dev libcurl4-openssl-dev libsqlite3-dev
  # the SQLite shell, to inspect and repair a database file by hand
  sqlite3
  # real peers used by tests and benchmarks
  mariadb-server nginx wrk
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# The packaged database and web servers start themselves on installation; the tests and
# benchmarks run their own instances on free ports, so the system-wide ones are stopped.
for svc in mariadb nginx; do
  if command -v service >/dev/null 2>&1; then
    "${sudo[@]}" service "$svc" stop >/dev/null 2>&1 || true
  fi
done
exit 0
