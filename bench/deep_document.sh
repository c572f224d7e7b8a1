#!/usr/bin/env bash
# Timed runs of `quovera show` on generated documents nested deep: 10,000
# and 1,000 levels of folders (refused at once, with the place) and the 50
# levels a document may have, a ticker in every folder (read and summed).
# Usage: bench/deep_document.sh [path/to/quovera]  (default build/bin/quovera)
set -euo pipefail
cd "$(dirname "$0")/.."
quovera=${1:-build/bin/quovera}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import json, sys
out = sys.argv[1]
def nested(depth, tickers):
    text = '{"name": "Deep", "currency": "EUR"'
    for i in range(depth):
        text += ', "folders": [{"name": "F%d"' % i
        if tickers:
            text += (', "tickers": [{"Symbol": "T%d", "Price": 2, "transactions": [{"Date": '
                     '"2024-01-02", "Type": "Buy", "Shares": 3, "Price": 1}]}]' % i)
    return text + '}]' * depth + '}'
for depth, tickers in ((10000, False), (1000, False), (50, True)):
    with open('%s/deep%d.json' % (out, depth), 'w') as f:
        f.write(nested(depth, tickers))
PY
for depth in 10000 1000 50; do
  start=$(date +%s.%N)
  status=0
  QUOVERA_NOW=2024-12-20T18:00 "$quovera" --data-dir "$dir/data" --doc "$dir/deep$depth.json" \
    show --format csv --columns "Total Value" >/dev/null 2>"$dir/err" || status=$?
  end=$(date +%s.%N)
  printf '%6d levels: exit %d in %.3f s  %s\n' "$depth" "$status" "$(echo "$end - $start" | bc)" \
    "$(head -c 100 "$dir/err")"
done
