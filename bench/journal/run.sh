#!/usr/bin/env bash
# Builds and runs the journal benchmark (100,000 documents; takes a minute or two to fill).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target journal_bench
"$build/bench/journal/journal_bench"
