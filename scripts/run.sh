#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts one of them:
#
#   bash scripts/run.sh [quorvel-document | kestrum]
#
# Quorvel (the default) runs against the customs-data test server, started here on port 443 of a loopback
# address with a certificate authority and server certificate made on the spot, and stopped when Quorvel
# ends. QUORVEL_SERVER_ADDRESS chooses the address (127.0.44.1); QUORVEL_SERVER_FAULTS makes the server
# misbehave, e.g. "check=general-error send=slow" (see testserver/main.cpp).
set -euo pipefail
script_args="$*"
cd "$(dirname "$0")/.."

# Only what building and running needs is installed, only the program (and Quorvel's test server) is
# built, with the test command's flags and compiler cache, so either command reuses the other's work.
bash scripts/install-deps.sh --run
source scripts/build-settings.sh
build=${BUILD_DIR:-build/run}
# Configured once (a later run goes straight to the build, which configures again itself when a
# CMakeLists.txt changed); a folder an older version of this script configured file by file is redone.
if ! grep -qs '^CMAKE_UNITY_BUILD:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" "${build_flags[@]}" -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
fi

# Kestrum: builds and starts it with the sample settings.ini, default.udl and dbs.xml the build puts
# beside it. Without a SQL Server its status line shows red.
if [ "${1:-}" = kestrum ]; then
  cmake --build "$build" --target kestrum
  exec "$build/kestrum/tool/kestrum"
fi

cmake --build "$build" --target quorvel customs-testserver

source scripts/test-certificates.sh

server_pid=
quorvel_pid=
work=
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [ -z "$work" ] || rm -rf "$work"
}

run_quorvel() {
  local document=$1
  local address=${QUORVEL_SERVER_ADDRESS:-127.0.44.1}
  [[ $address =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]] || {
    echo "run.sh: QUORVEL_SERVER_ADDRESS must be a loopback address such as 127.0.44.1, not '$address'." >&2
    exit 1
  }
  local server="$build/testserver/customs-testserver"
  work=$(mktemp -d)
  trap stop_server EXIT
  make_certificates "$work" "$address"

  local faults=()
  for f in ${QUORVEL_SERVER_FAULTS:-}; do faults+=(--fault "$f"); done
  "$server" --address "$address" --port 443 --cert "$work/server.pem" --key "$work/server.key" \
    --ready-file "$work/ready" "${faults[@]}" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    [ -e "$work/ready" ] || ! kill -0 "$server_pid" 2>/dev/null && break
    sleep 0.1
  done
  if [ ! -e "$work/ready" ]; then
    cat "$work/server.log" >&2
    if grep -q "Permission denied" "$work/server.log"; then
      cat >&2 <<MSG

run.sh: the customs-data test server must listen on port 443 (Quorvel always connects to 443), and this
user may not open ports below 1024. Either run the whole command as root:

    sudo bash scripts/run.sh $script_args

or allow the test server program alone to open such ports, once, and run the command again:

    sudo setcap cap_net_bind_service=+ep $server
MSG
    fi
    exit 1
  fi
  cat "$work/server.log"

  # Quorvel reads quorvel.ini beside its executable (the build puts the sample there): point it at the
  # test server for this run, changing only the server's address, so its comments and the user's other
  # settings stay.
  local ini="$build/quorvel/app/quorvel.ini"
  [ -f "$ini" ] || cp quorvel/samples/quorvel.ini "$ini"
  sed -i "s|<Server>[^<]*</Server>|<Server>$address</Server>|" "$ini"
  # Quorvel trusts the run's authority, in place of the system's (see docs/dev/quorvel.md, "Secure transport").
  local status=0
  SSL_CERT_FILE="$work/ca.pem" "$build/quorvel/app/quorvel" "$document" &
  quorvel_pid=$!
  trap 'kill "$quorvel_pid" 2>/dev/null; exit 130' INT TERM
  wait "$quorvel_pid" || status=$?
  echo "run.sh: Quorvel ended; the test server answered:"
  tail -n +2 "$work/server.log"
  return $status
}

run_quorvel "${1:-quorvel/samples/declaration_im40.xml}"
