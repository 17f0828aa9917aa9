#!/usr/bin/env bash
# Installs what is missing, builds both programs with their tests, and runs every test.
# WITH_SANITIZERS=ON runs the same under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# A compiler cache that every clone on this machine shares: paths are hashed relative to the clone,
# so a fresh clone compiles only what changed since the last run (the fuzz build uses it too).
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

sanitizers=${WITH_SANITIZERS:-OFF}
build=${BUILD_DIR:-build/test}
[ "$sanitizers" = ON ] && build=${BUILD_DIR:-build/sanitizers}

cmake -S . -B "$build" -G Ninja -DWITH_SANITIZERS="$sanitizers" -DBUILD_TESTING=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" | tee "$build/ctest.log"

# Hostile input: every fuzz target for a short, fixed time (FUZZ_SECONDS, 20 by default); then the
# Windows-only files, compiled with the MinGW-w64 cross-compiler. Both run; either failing fails the run.
status=0
bash scripts/fuzz.sh || status=1
bash scripts/windows-check.sh || status=1

# CTest's verdict once more as the last line, below the fuzzing and the Windows check.
grep -E 'tests passed, [0-9]+ tests failed out of' "$build/ctest.log" | tail -n 1
exit "$status"
