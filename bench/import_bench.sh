#!/usr/bin/env bash
# The history import against its floors, timed on generated inputs:
#   - a CSV file of ROWS rows (default 1,000,000) through `quovera import excel`,
#     beside the sqlite3 shell's `.import` of the same file into an equivalent
#     table (a REAL primary key and five REAL columns);
#   - the same rows as an SQLite table read through the SQLite ODBC driver;
#   - a 65,536-row .xls (header and 65,535 days, written with python3-xlwt)
#     through `quovera import excel`, beside python3-xlrd reading every cell;
#   - the peak memory of the CSV import at a tenth of the rows, to show it
#     does not grow with them.
# Wall times and peak resident memory come from /usr/bin/time.
# Usage: bench/import_bench.sh [BUILD_DIR] [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rows=${2:-1000000}
quovera=$PWD/$build/bin/quovera
driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
[ -x "$quovera" ] || { echo "build first: scripts/build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds and peak resident kilobytes of a command: "1.23 45678".
measure() { /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
  cat "$work/err" >&2; exit 1; }; cat "$work/time"; }

# Days from 1 January 1900 on, prices and a volume.
make_csv() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, datetime
n, path = int(sys.argv[1]), sys.argv[2]
d0 = datetime.date(1900, 1, 1)
with open(path, "w") as f:
    f.write("Date,Open,High,Low,Close,Volume\n")
    for i in range(n):
        c = 100 + (i % 1000) / 8
        f.write(f"{(d0 + datetime.timedelta(days=i)).isoformat()},{c:.2f},{c+1:.2f},{c-1:.2f},{c+.5:.2f},{1000+i}\n")
PY
}

import_csv() {  # DATA_DIR FILE TICKER
  mkdir -p "$1"
  measure "$quovera" --data-dir "$1" import excel "$2" --ticker "$3"
}

make_csv "$rows" "$work/prices.csv"
make_csv "$((rows / 10))" "$work/tenth.csv"

read -r ours ours_kb < <(import_csv "$work/a" "$work/prices.csv" BIG)
read -r floor floor_kb < <(measure sqlite3 "$work/floor.db" \
  "CREATE TABLE t (timestamp real primary key, open real, high real, low real, close real, volume real)" \
  ".import --csv --skip 1 $work/prices.csv t")
read -r _ tenth_kb < <(import_csv "$work/b" "$work/tenth.csv" SMALL)
echo "CSV, $rows rows: quovera import ${ours}s (peak ${ours_kb} KB), sqlite3 .import ${floor}s" \
     "(peak ${floor_kb} KB), ratio $(echo "scale=2; $ours / $floor" | bc)"
echo "CSV, $((rows / 10)) rows: quovera import peak ${tenth_kb} KB"

if [ -e "$driver" ]; then
  sqlite3 "$work/source.db" "CREATE TABLE prices (Date date, Open real, High real, Low real, Close real, Volume real)" \
    ".import --csv --skip 1 $work/prices.csv prices"
  # The driver's StepAPI=1 steps through the rows instead of reading the
  # whole result table first.
  for options in "" ";StepAPI=1"; do
    rm -rf "$work/c" && mkdir -p "$work/c"
    read -r odbc odbc_kb < <(measure "$quovera" --data-dir "$work/c" import database \
      "Driver=$driver;Database=$work/source.db$options" --table prices --ticker ODBC)
    echo "ODBC (SQLite driver${options}), $rows rows: quovera import ${odbc}s (peak ${odbc_kb} KB)"
  done
fi

if /usr/bin/python3 -c "import xlwt, xlrd" 2>/dev/null; then
  /usr/bin/python3 - "$work/big.xls" <<'PY'
import sys, datetime, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet("Sheet1")
style = xlwt.easyxf(num_format_str="YYYY-MM-DD")
for c, name in enumerate(["Date", "Open", "High", "Low", "Close", "Volume"]):
    sheet.write(0, c, name)
d0 = datetime.date(1900, 3, 1)
for i in range(1, 65536):
    p = 100 + (i % 1000) / 8
    sheet.write(i, 0, d0 + datetime.timedelta(days=i), style)
    for c, v in enumerate([p, p + 1, p - 1, p + .5, 1000 + i], start=1):
        sheet.write(i, c, v)
book.save(sys.argv[1])
PY
  mkdir -p "$work/d"
  read -r xls xls_kb < <(measure "$quovera" --data-dir "$work/d" import excel "$work/big.xls" --ticker XLS)
  read -r xlrd xlrd_kb < <(measure /usr/bin/python3 -c "
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
n = sum(1 for r in range(s.nrows) for c in s.row(r))
" "$work/big.xls")
  echo "XLS, 65,535 rows: quovera import ${xls}s (peak ${xls_kb} KB), python3-xlrd read ${xlrd}s" \
       "(peak ${xlrd_kb} KB), ratio $(echo "scale=2; $xls / $xlrd" | bc)"
fi
