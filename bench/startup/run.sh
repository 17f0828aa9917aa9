#!/usr/bin/env bash
# Kestrum's start-up with the sample files and no reachable server: the time from starting the
# program to its main window being visible, and from asking the window to close to the end of the
# process, on a private X display (Xvfb), RUNS times each. Needs Xvfb, xdotool and python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-5}
build=${BUILD_DIR:-build/bench}
if [ -z "${BUILD_DIR:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target kestrum
fi
program_dir=$(realpath "$build/kestrum/tool")
close=$(realpath bench/startup/close_window.py)
title="Настройка базы данных"

disp=$(( 200 + RANDOM % 50 ))
Xvfb :$disp -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
export DISPLAY=:$disp
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

for run in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  (cd "$program_dir" && exec ./kestrum >/dev/null 2>"${KESTRUM_STDERR:-/dev/null}") &
  kestrum=$!
  until window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1) && [ -n "$window" ]; do
    [ "$(ms_since "$start")" -lt 60000 ] || { echo "run $run: no window after 60 s"; kill $kestrum; exit 1; }
    kill -0 $kestrum 2>/dev/null || { echo "run $run: the program ended without a window"; exit 1; }
    # Not faster: every look is a new client of the X server, which refuses clients that come too fast.
    sleep 0.02
  done
  shown=$(ms_since "$start")
  asked=$(python3 "$close" "$window")
  while kill -0 $kestrum 2>/dev/null && [ "$(ms_since "$asked")" -lt 60000 ]; do sleep 0.005; done
  ended=$(ms_since "$asked")
  kill $kestrum 2>/dev/null || true
  wait $kestrum || true
  echo "run $run: window visible after $shown ms; process ended $ended ms after the close request"
done
