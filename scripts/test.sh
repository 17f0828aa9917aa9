#!/usr/bin/env bash
# Installs what is missing, builds both programs with their tests, and runs every test.
# WITH_SANITIZERS=ON runs the same under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's wall and CPU time is printed at the end, also when a phase fails.
source scripts/phase-timing.sh
trap phase_report EXIT
phase "packages" bash scripts/install-deps.sh

# A compiler cache that every clone on this machine shares: paths are hashed relative to the clone,
# so a fresh clone compiles only what changed since the last run (the fuzz build uses it too).
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

sanitizers=${WITH_SANITIZERS:-OFF}
build=${BUILD_DIR:-build/test}
[ "$sanitizers" = ON ] && build=${BUILD_DIR:-build/sanitizers}

phase "configure" cmake -S . -B "$build" -G Ninja -DWITH_SANITIZERS="$sanitizers" -DBUILD_TESTING=ON
phase "build" cmake --build "$build"
run_tests() { ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" | tee "$build/ctest.log"; }
phase "tests" run_tests

# Hostile input: every fuzz target for a short, fixed time (FUZZ_SECONDS, 5 here; the fuzz command alone
# gives each a minute), as many at once as there are cores; then the Windows-only files, compiled with the
# MinGW-w64 cross-compiler. Both run; either failing fails the run.
status=0
FUZZ_BUILD_ONLY=1 phase "fuzz build" bash scripts/fuzz.sh || status=1
FUZZ_SECONDS=${FUZZ_SECONDS:-5} phase "fuzzing" bash scripts/fuzz.sh || status=1
phase "Windows check" bash scripts/windows-check.sh || status=1
trap - EXIT
phase_report

# CTest's verdict once more as the last line, below the fuzzing and the Windows check.
grep -E 'tests passed, [0-9]+ tests failed out of' "$build/ctest.log" | tail -n 1
exit "$status"
