#!/usr/bin/env bash
# Posts a large body to a local TLS server with HttpsRequest and with curl, directly and through tinyproxy,
# and prints the median wall times, their ratio (goal: ours / curl <= 1.1) and the peak memory of both
# (goal: body + response + a small constant). Needs root: the server listens on port 443 of 127.0.43.N.
# MEGABYTES (default 50) and RUNS (default 5) may be set.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target transport_bench >/dev/null

for tool in /usr/bin/tinyproxy /usr/bin/time; do
    [ -x "$tool" ] || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "curl is missing: run scripts/install-deps.sh" >&2; exit 1; }

exec "$build/bench/transport/transport_bench" "${MEGABYTES:-50}" "${RUNS:-5}"
