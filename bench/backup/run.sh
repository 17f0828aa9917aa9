#!/usr/bin/env bash
# Stores a generated installation folder (FILES files, MB megabytes in all) through AddFilesToDB into
# the TDS test server over the FreeTDS driver, and writes the same bytes as one big parameter over
# the same kind of connection. Prints the time and this process's peak memory of each, the ratio of
# the times (goal: at most 1.3) and the largest file (goal: peak no more than it plus a small constant).
#   FILES=... (2000)   MB=... (200)   REPEAT=... (3; the best run counts)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build/bench}
files=${FILES:-2000}
mb=${MB:-200}
repeat=${REPEAT:-3}
cmake -S . -B "$build" -G Ninja -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target backup_files_bench >/dev/null
bench="$build/bench/backup/backup_files_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work/install" "$files" "$mb"
find "$work/install" -type f -print0 | sort -z | xargs -0 cat > "$work/all.bin"
largest=$(find "$work/install" -type f -printf '%s\n' | sort -n | tail -n 1)
echo "files: $files, $(du -sm "$work/install" | cut -f1) MB, largest $((largest / 1024)) kB"

best() { sort -t' ' -k2 -n | head -n 1; }
store=$(for _ in $(seq "$repeat"); do "$bench" store "$work/install"; done | best)
single=$(for _ in $(seq "$repeat"); do "$bench" single "$work/all.bin"; done | best)
echo "$store"
echo "$single"
ts=$(echo "$store" | awk '{print $2}')
tb=$(echo "$single" | awk '{print $2}')
awk -v a="$ts" -v b="$tb" 'BEGIN { printf "time ratio (files / one parameter): %.2f (goal <= 1.3)\n", a / b }'
