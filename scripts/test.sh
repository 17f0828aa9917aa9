#!/usr/bin/env bash
# Installs what is missing, checks the written style, builds both programs with their tests, and runs
# every test, the fuzz targets and the Windows check.
# WITH_SANITIZERS=ON runs the same under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's wall and CPU time is printed at the end, also when a phase fails.
source scripts/phase-timing.sh
beside=
stop_beside() { [ -z "$beside" ] || kill -- "-$beside" 2>/dev/null || true; }
trap 'stop_beside; phase_report' EXIT
phase "packages" bash scripts/install-deps.sh

# Every failure below is remembered and the run goes on; the exit code says whether anything failed.
status=0
phase "format check" bash scripts/format.sh --check || status=1

source scripts/build-settings.sh
build=${BUILD_DIR:-build/test}
[ "${WITH_SANITIZERS:-OFF}" != ON ] || build=${BUILD_DIR:-build/sanitizers}

phase "configure" cmake -S . -B "$build" "${build_flags[@]}" -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON
phase "build" cmake --build "$build"

# Beside the tests, which mostly wait on sockets and timers, and at low priority so the tests keep the
# processor they ask for: the fuzz targets' build (clang, build/fuzz) and the Windows-only files compiled
# with the MinGW-w64 cross-compiler. Neither needs anything from the tests.
setsid bash -c 'FUZZ_BUILD_ONLY=1 nice -n 15 bash scripts/fuzz.sh >"$0/fuzz-build.log" 2>&1; echo $? >"$0/fuzz-build.status"
  nice -n 15 bash scripts/windows-check.sh >"$0/windows-check.log" 2>&1; echo $? >"$0/windows-check.status"' "$build" &
beside=$!
run_tests() { ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" | tee "$build/ctest.log"; }
phase "tests" run_tests || status=1
phase "rest beside the tests" wait "$beside" || true
beside=
for part in fuzz-build windows-check; do
  cat "$build/$part.log"
  [ "$(cat "$build/$part.status" 2>/dev/null)" = 0 ] || { echo "$part FAILED"; status=1; }
done

# The Windows programs built from the cached Windows libraries, packaged and run under Wine
# (scripts/windows-build.sh, scripts/windows-test.sh); the cache takes over an hour to build, so only a
# machine that has it runs this stage.
source scripts/windows/common.sh
if windows_deps=$(windows_deps_dir) && [ -e "$windows_deps/stamp" ]; then
  # Its own packages (NSIS, the Russian locale, …) are checked too: the cache may outlive them.
  windows_stage() {
    bash scripts/install-deps.sh --windows && bash scripts/windows-build.sh &&
      LINUX_BUILD_DIR="$build" bash scripts/windows-test.sh
  }
  phase "windows" windows_stage || status=1
else
  echo "Windows stage skipped: no Windows library cache on this machine (build it once with: bash scripts/windows-build.sh)"
fi

# Hostile input: every fuzz target for a short, fixed time (FUZZ_SECONDS, 5 here; the fuzz command alone
# gives each a minute), as many at once as there are cores.
FUZZ_SECONDS=${FUZZ_SECONDS:-5} phase "fuzzing" bash scripts/fuzz.sh || status=1

trap - EXIT
phase_report
# CTest's verdict once more as the last line, below the fuzzing and the Windows check.
grep -E 'tests passed, [0-9]+ tests failed out of' "$build/ctest.log" | tail -n 1 || echo "The tests did not run to the end."
exit "$status"
