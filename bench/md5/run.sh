#!/usr/bin/env bash
# Builds the MD5 benchmark in the default (RelWithDebInfo, -O2) configuration and runs it.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target md5_bench
exec "$build/bench/md5/md5_bench"
