#!/usr/bin/env bash
# The recalculation benchmark: a generated portfolio of 200 tickers x 20
# years of weekday closes (about 1 million price rows, 16,000 transactions,
# 20 splits, 3 currencies with rate tickers), rebuilt by `quovera recalc` as a
# whole process, beside a pandas computation of the same daily totals. The
# two must agree to the cent on every day. Prints wall time and peak memory.
# Usage: bench/recalc/run.sh [QUOVERA-BINARY]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/quovera}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/generate.py" "$work"
measure() {  # label, command...: wall seconds and peak memory from time -v
  local label=$1; shift
  /usr/bin/time -v "$@" >"$work/$label.out" 2>"$work/$label.time" || {
    cat "$work/$label.out" "$work/$label.time"; exit 1; }
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$label.time")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$label.time")
  printf '%-8s wall %s  peak memory %d MB\n' "$label" "$wall" $((rss / 1024))
}
measure quovera "$bin" --data-dir "$work" --doc "$work/bench.json" --yes \
  recalc Bench --start 2005-01-03 --end 2024-12-31
measure pandas /usr/bin/python3 "$here/pandas_totals.py" "$work" "$work/pandas.csv"

"$bin" --data-dir "$work" --doc "$work/bench.json" history Bench --format csv >"$work/ours.csv"
/usr/bin/python3 - "$work/ours.csv" "$work/pandas.csv" <<'PY'
import csv, sys
from decimal import Decimal
ours = {}
with open(sys.argv[1]) as f:
    for row in csv.DictReader(f):
        ours[row["Date"][:10]] = Decimal(row["Close"]).quantize(Decimal("0.01"))
theirs = {}
with open(sys.argv[2]) as f:
    for line in f:
        day, total = line.strip().split(",")
        theirs[day] = Decimal(total)
differ = [d for d in theirs if ours.get(d) != theirs[d]]
extra = sorted(set(ours) - set(theirs))
print(f"days: {len(theirs)} pandas, {len(ours)} quovera; differing: {len(differ)}; extra: {len(extra)}")
for d in differ[:5]:
    print("  ", d, ours.get(d), theirs[d])
sys.exit(1 if differ or extra else 0)
PY
