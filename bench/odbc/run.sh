#!/usr/bin/env bash
# Reads a 1,000,000-row SQLite table as tab-separated text in one run, every reader over the same
# ODBC driver (SQLite's): the tool's connection as its queries read (the whole result on open), the
# same with a unidirectional query, the floor (a bare block-fetch loop over the driver, no layer,
# odbc_floor_bench) and unixODBC's isql; the sqlite3 shell is shown for scale. Prints each one's
# time and peak memory, and the layer's ratio to the floor (goal: at most 1.15) and to isql (goal:
# below 1). The SQL console's path (console_export_bench: the query into the console's result model,
# then its export file, windows-1251 with CR LF) runs in the same rounds; its ratio to the floor
# (goal: at most 1.2) and its peak memory against the size of the file it wrote (goal: at most 2)
# are printed too. The sqlite3 shell writes its export to a file alike for that comparison.
#   ROWS=...      number of rows (1000000)
#   OUTPUT=...    where the text goes (/dev/null); with a file, the outputs are compared
#   REPEAT=...    runs of each reader, the best one counts (3)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build/bench}
rows=${ROWS:-1000000}
output=${OUTPUT:-/dev/null}
repeat=${REPEAT:-3}
cmake -S . -B "$build" -G Ninja -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target odbc_read_bench odbc_floor_bench console_export_bench >/dev/null

driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -n 1)
[ -n "$driver" ] || { echo "libsqliteodbc is not installed (scripts/install-deps.sh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/bench.db"
sqlite3 "$db" <<SQL
create table big (id integer primary key, name text, price real, note text);
with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
insert into big select i, 'name-' || i, i * 0.25, 'Строка номер ' || i from n;
SQL
query="select id, name, price, note from big order by id"
odbc="DRIVER=$driver;Database=$db;StepAPI=1"

# Warm the page cache once so that no reader pays for the first read.
sqlite3 "$db" "select count(*) from big" >/dev/null

out() { if [ "$output" = /dev/null ]; then echo /dev/null; else echo "$output.$1"; fi; }

# Best of REPEAT runs of each reader (seconds) and the largest peak resident size (kB). The readers
# take turns within each round, so that other work on the machine weighs on all of them alike.
declare -A best_time=() peak=()
time_run() {
    local name=$1 stats elapsed memory
    shift
    stats="$work/$name.time"
    /usr/bin/time -f '%e %M' -o "$stats" "$@" >/dev/null
    read -r elapsed memory <"$stats"
    if [ -z "${best_time[$name]:-}" ] || awk -v a="$elapsed" -v b="${best_time[$name]}" 'BEGIN { exit !(a < b) }'; then
        best_time[$name]=$elapsed
    fi
    if [ -z "${peak[$name]:-}" ] || [ "$memory" -gt "${peak[$name]}" ]; then peak[$name]=$memory; fi
}
run_shell() { sqlite3 -separator $'\t' "$db" "$query" >"$(out sqlite3)"; }
run_layer() { "$build/bench/odbc/odbc_read_bench" "$driver" "$db" "$query" "$(out layer)"; }
run_stream() { "$build/bench/odbc/odbc_read_bench" "$driver" "$db" "$query" "$(out stream)" unidirectional; }
run_floor() { "$build/bench/odbc/odbc_floor_bench" "$odbc" "$query" "$(out floor)"; }
run_console() { "$build/bench/odbc/console_export_bench" "$driver" "$db" "$query" "$work/console.xls"; }
run_shell_file() { sqlite3 -separator $'\t' -header "$db" "$query" >"$work/shell.txt"; }
run_isql() { echo "$query" | isql -k "$odbc" -b -d$'\t' -x0x09 >/dev/null; }
export -f run_shell run_shell_file run_console run_layer run_stream run_floor run_isql out
export build driver db query odbc output work

for _ in $(seq "$repeat"); do
    for reader in floor layer stream console isql shell shell_file; do
        time_run "$reader" bash -c "run_$reader"
    done
done

printf 'rows: %d\n' "$rows"
printf '%-38s %8s %10s\n' reader seconds 'peak MB'
line() { printf '%-38s %8.2f %10.1f\n' "$1" "${best_time[$2]}" "$(awk -v k="${peak[$2]}" 'BEGIN { print k / 1024 }')"; }
line 'floor (bare block fetch, same driver)' floor
line 'layer (whole result on open)' layer
line 'layer (unidirectional query)' stream
line 'isql (same driver)' isql
line 'sqlite3 shell' shell
line 'console (model + export file)' console
line 'sqlite3 shell (export to a file)' shell_file
awk -v l="${best_time[layer]}" -v s="${best_time[stream]}" -v f="${best_time[floor]}" -v i="${best_time[isql]}" 'BEGIN {
    printf "layer / floor: %.2f (unidirectional %.2f; goal <= 1.15)\n", l / f, s / f
    printf "layer / isql:  %.2f (unidirectional %.2f; goal < 1)\n", l / i, s / i
}'
size=$(stat -c %s "$work/console.xls")
awk -v c="${best_time[console]}" -v f="${best_time[floor]}" -v h="${best_time[shell_file]}" -v m="${peak[console]}" -v b="$size" 'BEGIN {
    printf "console / floor: %.2f (goal <= 1.2); console / sqlite3 shell export: %.2f\n", c / f, c / h
    printf "console peak / export file: %.2f (%.1f MB against %.1f MB; goal <= 2)\n", m * 1024 / b, m / 1024, b / 1048576
}'
if [ "$output" != /dev/null ]; then
    for reader in layer stream sqlite3; do
        if cmp -s "$output.floor" "$output.$reader"; then echo "$reader output: identical to the floor's"
        else echo "$reader output: differs from the floor's"; exit 1; fi
    done
fi
