#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts Quorvel on a sample document.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${BUILD_DIR:-build/run}
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
cmake --build "$build"

# Quorvel reads quorvel.ini beside its executable; the build puts a sample one there.
exec "$build/quorvel/app/quorvel" "${1:-quorvel/samples/declaration_im40.xml}"
