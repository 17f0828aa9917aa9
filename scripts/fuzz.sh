#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (in
# build/fuzz) and runs each for FUZZ_SECONDS (60 by default; the test command gives 5), starting from its
# seed corpus in fuzz/corpus/<target>, FUZZ_JOBS targets at a time (the number of cores by default). Any
# crash, sanitizer report or failed property fails the run; the input that failed is kept in
# fuzz/regressions/<target>/, which the ordinary tests replay.
#   bash scripts/fuzz.sh                      every target, a minute each
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh md5 one target for ten minutes
#   FUZZ_BUILD_ONLY=1 bash scripts/fuzz.sh    build the targets, run nothing
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD_DIR:-build/fuzz}

# A unity build, as in the test command: each target's files compiled as one.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF \
  -DBUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 -DPRECOMPILE_HEADERS=OFF >/dev/null
if (($#)); then
  targets=("$@")
  # Only what the named targets need.
  cmake --build "$build" --target "${targets[@]/#/fuzz_}"
else
  cmake --build "$build" --target fuzzers
  IFS=";" read -r -a targets <"$build/fuzz/targets.txt" || true
fi

[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_one() {
  local target=$1
  local found="fuzz/regressions/$target/"
  mkdir -p "$work/$target" "$found"
  # New inputs go to the scratch folder; the seed corpus in the repository is only read.
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 TMPDIR="$work" \
    "$build/fuzz/fuzz_$target" "$work/$target" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=120 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$found" >"$work/$target.log" 2>&1; then
    echo "fuzz $target: nothing found in ${seconds} s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $target: FAILED; the input is kept in $found"
    grep -v '^#' "$work/$target.log" | tail -n 40
    touch "$work/$target.failed"
  fi
}

# Each target writes its verdict to a file of its own; they are printed in the targets' order.
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$target" >"$work/$target.verdict" 2>&1 &
done
wait

failed=0
for target in "${targets[@]}"; do
  cat "$work/$target.verdict"
  [ ! -e "$work/$target.failed" ] || failed=1
done
exit "$failed"
