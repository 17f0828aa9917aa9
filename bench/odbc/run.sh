#!/usr/bin/env bash
# Reads a 1,000,000-row SQLite table as tab-separated text in one run: through the tool's ODBC
# connection (SQLite's ODBC driver, every field as display text), with the sqlite3 shell, and with
# unixODBC's isql over the same driver; prints the times and the ratio of the connection to the
# shell (goal: at most 1.5).
#   ROWS=...      number of rows (1000000)
#   OUTPUT=...    where the text goes (/dev/null); with a file, both outputs are compared
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build/bench}
rows=${ROWS:-1000000}
output=${OUTPUT:-/dev/null}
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

start=$(now)
sqlite3 -separator $'\t' "$db" "$query" >"$shell_output"
shell=$(( $(now) - start ))

start=$(now)
"$build/bench/odbc/odbc_read_bench" "$driver" "$db" "$query" "$output" >/dev/null
layer=$(( $(now) - start ))

# The same driver read by the driver manager's own tool: what the ODBC road costs without the layer.
start=$(now)
echo "$query" | isql -k "DRIVER=$driver;Database=$db;StepAPI=1" -b -d$'\t' -x0x09 >/dev/null
isql=$(( $(now) - start ))

awk -v rows="$rows" -v shell="$shell" -v layer="$layer" -v isql="$isql" 'BEGIN {
    printf "rows: %d\nsqlite3 shell:            %.3f s\nisql (same ODBC driver):  %.3f s\n", rows, shell / 1e9, isql / 1e9
    printf "ODBC connection (layer): %.3f s\nratio to sqlite3 shell:   %.2f (goal <= 1.5)\n", layer / 1e9, layer / shell
}'
if [ "$output" != /dev/null ]; then
    cmp -s "$output" "$shell_output" && echo "outputs: identical" || echo "outputs: differ"
fi
