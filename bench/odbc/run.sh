#!/usr/bin/env bash
# Reads a 1,000,000-row SQLite table as tab-separated text in one run: through the tool's ODBC
# connection (SQLite's ODBC driver, every field as display text), with the sqlite3 shell, and with
# unixODBC's isql over the same driver; prints the times and the ratio of the connection to the
# shell (goal: at most 1.5).
#   ROWS=...      number of rows (1000000)
#   OUTPUT=...    where the text goes (/dev/null); with a file, both outputs are compared
#   REPEAT=...    runs of each reader, the best one counts (3)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build/bench}
rows=${ROWS:-1000000}
output=${OUTPUT:-/dev/null}
repeat=${REPEAT:-3}
cmake -S . -B "$build" -G Ninja -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target odbc_read_bench >/dev/null

driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -n 1)
[ -n "$driver" ] || { echo "libsqliteodbc is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/bench.db"
sqlite3 "$db" <<SQL
create table big (id integer primary key, name text, price real, note text);
with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
insert into big select i, 'name-' || i, i * 0.25, 'Строка номер ' || i from n;
SQL
query="select id, name, price, note from big order by id"

now() { date +%s%N; }

# Warm the page cache once so that neither side pays for the first read.
sqlite3 "$db" "select count(*) from big" >/dev/null

shell_output=/dev/null
[ "$output" = /dev/null ] || shell_output="$output.sqlite3"

# Best of REPEAT runs of each reader (nanoseconds). The readers take turns within each round, so
# that other work on the machine weighs on all of them alike rather than on whichever ran then.
declare -A best_time=()
time_run() {
    local name=$1 start elapsed
    shift
    start=$(now)
    "$@"
    elapsed=$(( $(now) - start ))
    if [ -z "${best_time[$name]:-}" ] || [ "$elapsed" -lt "${best_time[$name]}" ]; then
        best_time[$name]=$elapsed
    fi
}
run_shell() { sqlite3 -separator $'\t' "$db" "$query" >"$shell_output"; }
run_layer() { "$build/bench/odbc/odbc_read_bench" "$driver" "$db" "$query" "$output" >/dev/null; }
# The same driver read by the driver manager's own tool: the ODBC road without the layer.
run_isql() { echo "$query" | isql -k "DRIVER=$driver;Database=$db;StepAPI=1" -b -d$'\t' -x0x09 >/dev/null; }

for _ in $(seq "$repeat"); do
    time_run shell run_shell
    time_run layer run_layer
    time_run isql run_isql
done
shell=${best_time[shell]}
layer=${best_time[layer]}
isql=${best_time[isql]}

awk -v rows="$rows" -v shell="$shell" -v layer="$layer" -v isql="$isql" 'BEGIN {
    printf "rows: %d\nsqlite3 shell:            %.3f s\nisql (same ODBC driver):  %.3f s\n", rows, shell / 1e9, isql / 1e9
    printf "ODBC connection (layer): %.3f s\nratio to sqlite3 shell:   %.2f (goal <= 1.5)\n", layer / 1e9, layer / shell
}'
if [ "$output" != /dev/null ]; then
    if cmp -s "$output" "$shell_output"; then echo "outputs: identical"; else echo "outputs: differ"; exit 1; fi
fi
