#!/usr/bin/env bash
# Builds and runs the journal benchmarks: the window on 100,000 documents (takes a minute or two to fill),
# then the journal under load (texts of a megabyte, bringing an old journal of 100,000 documents forward).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target journal_bench journal_load_bench
"$build/bench/journal/journal_bench" "$@"
"$build/bench/journal/journal_load_bench"
