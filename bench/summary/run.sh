#!/usr/bin/env bash
# Times the document summary of a large generated goods declaration against `xmllint --noout` on the
# same file, and prints wall time and peak memory of both and their ratios.
# GOODS (default 12000 goods items, about 60 MB) and RUNS (default 5, best run counts) may be set.
set -euo pipefail
cd "$(dirname "$0")/../.."

goods=${GOODS:-12000}
runs=${RUNS:-5}
build=${BUILD_DIR:-build/bench}

cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target summary_generate summary_bench >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
doc="$tmp/declaration.xml"
"$build/bench/summary/summary_generate" "$doc" "$goods"
echo "document: $(du -m "$doc" | cut -f1) MB, $goods goods items"

# Best wall time (ms) and peak resident memory (kB) of a command over $runs runs.
measure() {
    local best_ms= best_kb=
    for ((i = 0; i < runs; i++)); do
        local start end ms kb
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$tmp/rss" "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        ms=$(((end - start) / 1000000))
        kb=$(tail -n 1 "$tmp/rss")
        if [ -z "$best_ms" ] || ((ms < best_ms)); then best_ms=$ms; fi
        if [ -z "$best_kb" ] || ((kb < best_kb)); then best_kb=$kb; fi
    done
    echo "$best_ms $best_kb"
}

read -r q_ms q_kb < <(measure "$build/bench/summary/summary_bench" "$doc")
read -r x_ms x_kb < <(measure xmllint --noout "$doc")

printf '%-22s %8s %12s\n' "" "time ms" "peak RSS kB"
printf '%-22s %8d %12d\n' "SummarizeDocument" "$q_ms" "$q_kb"
printf '%-22s %8d %12d\n' "xmllint --noout" "$x_ms" "$x_kb"
awk -v qt="$q_ms" -v xt="$x_ms" -v qm="$q_kb" -v xm="$x_kb" \
    'BEGIN { printf "ratio (summary/xmllint): time %.2f, memory %.2f (goal: both at most 1.20)\n", qt / xt, qm / xm }'
