#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts Quorvel on a sample document.
set -euo pipefail
cd "$(dirname "$0")/.."

# Kestrum: builds and starts it with the sample settings.ini, default.udl and dbs.xml the build puts
# beside it. Without a SQL Server its status line shows red.
if [ "${1:-}" = kestrum ]; then
  bash scripts/install-deps.sh
  build=${BUILD_DIR:-build/run}
  cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
  cmake --build "$build" --target kestrum
  exec "$build/kestrum/tool/kestrum"
fi

bash scripts/install-deps.sh
build=${BUILD_DIR:-build/run}
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
cmake --build "$build"

# Quorvel reads quorvel.ini beside its executable; the build puts a sample one there.
exec "$build/quorvel/app/quorvel" "${1:-quorvel/samples/declaration_im40.xml}"
