#!/usr/bin/env bash
# Quorvel's start-up on a sample document, against the customs-data test server on a private X display
# (Xvfb): the time from starting the program to its main window being visible, and, with a send running
# (the server holds its answer for DELAY_MS), from asking the window to close to the end of the process.
# RUNS times each. Needs root (the server's port 443), Xvfb, xdotool, openssl and python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-5}
delay_ms=${DELAY_MS:-10000}
build=${BUILD_DIR:-build/bench}
if [ -z "${BUILD_DIR:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target quorvel customs-testserver
fi
program=$(realpath "$build/quorvel/app/quorvel")
server=$(realpath "$build/testserver/customs-testserver")
document=$(realpath quorvel/samples/declaration_im40.xml)
close=$(realpath bench/startup/close_window.py)
title="Передача Таможенных Документов"
address=${QUORVEL_SERVER_ADDRESS:-127.0.45.1}

work=$(mktemp -d)
xvfb=
server_pid=
finish() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout "$work/ca.key" \
  -out "$work/ca.pem" -subj "/CN=Bench authority" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/server.key" \
  -out "$work/server.csr" -subj "/CN=$address" 2>/dev/null
printf 'subjectAltName=IP:%s\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' "$address" >"$work/ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/ext" -out "$work/server.pem" 2>/dev/null
"$server" --address "$address" --port 443 --cert "$work/server.pem" --key "$work/server.key" \
  --ready-file "$work/ready" --fault send=slow --delay-ms "$delay_ms" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || { cat "$work/server.log"; exit 1; }

# The program reads the settings file beside itself: a copy of it in the run's folder, with a journal of each
# run's own (a send left without its answer would be asked about before the next run's send).
mkdir "$work/app"
cp "$program" "$work/app/quorvel"
settings() {
  cat >"$work/app/quorvel.ini" <<INI
<?xml version="1.0" encoding="UTF-8"?>
<QuorvelSettings>
  <Server>$address</Server>
  <LastDir></LastDir>
  <Journal>$work/journal-$1.sqlite</Journal>
  <Proxy><UseProxy>false</UseProxy></Proxy>
</QuorvelSettings>
INI
}

disp=$(( 250 + RANDOM % 50 ))
Xvfb :$disp -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$disp
# The display takes a moment to start; a program started before it ends at once.
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

for run in $(seq 1 "$runs"); do
  settings "$run"
  start=$(date +%s%N)
  SSL_CERT_FILE="$work/ca.pem" "$work/app/quorvel" "$document" >/dev/null 2>>"${QUORVEL_STDERR:-/dev/null}" &
  quorvel=$!
  until window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1) && [ -n "$window" ]; do
    [ "$(ms_since "$start")" -lt 60000 ] || { echo "run $run: no window after 60 s"; kill $quorvel; exit 1; }
    kill -0 $quorvel 2>/dev/null || { echo "run $run: the program ended without a window"; exit 1; }
    sleep 0.02
  done
  shown=$(ms_since "$start")
  sleep 0.5
  # The send button (the third of the panel), then time for the request to reach the server.
  xdotool mousemove --window "$window" 37 150 click 1
  sleep 1
  asked=$(python3 "$close" "$window")
  while kill -0 $quorvel 2>/dev/null && [ "$(ms_since "$asked")" -lt 60000 ]; do sleep 0.005; done
  ended=$(ms_since "$asked")
  kill $quorvel 2>/dev/null || true
  wait $quorvel || true
  echo "run $run: window visible after $shown ms; process ended $ended ms after the close request during a send"
done
# Each run's journal: the one send, ended as cancelled.
python3 - "$work" "$runs" <<'PY'
import sqlite3, sys
for run in range(1, int(sys.argv[2]) + 1):
    rows = sqlite3.connect(f"{sys.argv[1]}/journal-{run}.sqlite").execute(
        "SELECT operation, error_code FROM operations").fetchall()
    print(f"run {run}: journal rows {rows}")
PY
