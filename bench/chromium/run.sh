#!/usr/bin/env bash
# One headless Chromium process serving a run, against a Chromium started
# per page. Serves PAGES scripted pages (default 20; each fetches a JSON
# document and writes a table from it) from a loopback server, then times:
#   (a) chromium_bench loading them in sequence through one process;
#   (b) one `chromium-headless-shell --dump-dom URL` per page, each with a
#       fresh profile (as root under setpriv, as the browser runs it);
#   (c) `quovera update` over the same pages, each configured for Chromium
#       (the release build's shell, build/bin/quovera, when it is there).
# Prints both wall times, their ratio (a / b) and the peak memory of (a)'s
# Chromium processes together, sampled every 50 ms: the sum of their
# resident sets (shared pages counted in each) and of their proportional
# sets (shared pages split among them).
# Usage: bench/chromium/run.sh [BUILD_DIR] [PAGES]   (BUILD_DIR: build-bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-bench}
pages=${2:-20}
bench=$PWD/$build/bin/chromium_bench
[ -x "$bench" ] || { echo "build first: cmake --build $build --target chromium_bench" >&2; exit 1; }
shell=${QUOVERA_CHROMIUM:-$(command -v chromium-headless-shell || true)}
[ -n "$shell" ] || { echo "no chromium-headless-shell" >&2; exit 1; }
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"

for ((i = 0; i < pages; ++i)); do
  echo "{\"price\": $((100 + i)).25, \"volume\": $((1000 * i))}" >"$work/data$i.json"
  cat >"$work/page$i.html" <<HTML
<!DOCTYPE html><html><head><title>Quote $i</title></head><body>
<table id="quote"></table><script>
fetch('data$i.json').then(r => r.json()).then(q => {
  document.getElementById('quote').innerHTML =
      '<tr><td>Price</td><td>' + q.price + '</td></tr><tr><td>Volume</td><td>' + q.volume + '</td></tr>';
});
</script></body></html>
HTML
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
server=$!
base=http://127.0.0.1:$port
for _ in $(seq 50); do curl -sf "$base/page0.html" >/dev/null && break; sleep 0.1; done

now() { date +%s.%N; }

# (a) one process, with its memory sampled: the Chromium processes are the
# process group whose profile folder names the bench's process id.
"$bench" "$base" "$pages" >"$work/a.out" &
bench_pid=$!
peak=0
peak_pss=0
while kill -0 "$bench_pid" 2>/dev/null; do
  leader=$(pgrep -f -- "--user-data-dir=[^ ]*quovera-chromium-$bench_pid-" | head -1 || true)
  if [ -n "$leader" ]; then
    group=$(ps -o pgid= -p "$leader" | tr -d ' ' || true)
    if [ -n "$group" ]; then
      rss=$(ps -eo pgid=,rss= | awk -v g="$group" '$1 == g { s += $2 } END { print s + 0 }')
      [ "$rss" -gt "$peak" ] && peak=$rss
      # Shared pages counted once, in shares (readable by root or the owner).
      pss=$(for p in $(ps -eo pid=,pgid= | awk -v g="$group" '$2 == g { print $1 }'); do
        cat "/proc/$p/smaps_rollup" 2>/dev/null || true; done | awk '/^Pss:/ { s += $2 } END { print s + 0 }')
      [ "$pss" -gt "$peak_pss" ] && peak_pss=$pss
    fi
  fi
  sleep 0.05
done
wait "$bench_pid"
one=$(cat "$work/a.out")

# (b) a process per page.
run_as=()
[ "$(id -u)" = 0 ] && run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
filled=0
start=$(now)
for ((i = 0; i < pages; ++i)); do
  profile=$(mktemp -d)
  [ "$(id -u)" = 0 ] && chown 65534:65534 "$profile"
  HOME=$profile "${run_as[@]}" "$shell" --headless --disable-gpu --no-first-run \
    --no-default-browser-check --disable-background-networking --disable-component-update \
    --disable-sync --disable-extensions --mute-audio --disable-quic \
    --user-data-dir="$profile" --dump-dom "$base/page$i.html" >"$work/dom$i.html" 2>/dev/null
  grep -q "<td>Price</td>" "$work/dom$i.html" && filled=$((filled + 1))
  rm -rf "$profile"
done
each=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$start" "$(now)")

# (c) the whole update cycle of the shell over the pages, every page
# remembered for Chromium: start, one Chromium for the cycle, the values
# read and applied, the document saved.
if [ -x "$PWD/build/bin/quovera" ]; then
  data=$work/data
  mkdir -p "$data"
  {
    echo '{"format": "quovera-portfolio", "version": 1, "name": "Bench", "currency": "USD",'
    echo ' "folders": [{"name": "Scripted", "tickers": ['
    for ((i = 0; i < pages; ++i)); do
      echo "  {\"Symbol\": \"T$i\"}$([ $i -lt $((pages - 1)) ] && echo ,)"
    done
    echo ']}]}'
  } >"$data/bench.json"
  {
    echo '{"pages": ['
    for ((i = 0; i < pages; ++i)); do
      echo "  {\"ticker\": \"T$i\", \"url\": \"$base/page$i.html\", \"engine\": \"chromium\","
      echo "   \"values\": [{\"value\": \"Price\", \"Tag\": \"TABLE\", \"row\": 0, \"col\": 1}]}$([ $i -lt $((pages - 1)) ] && echo ,)"
    done
    echo ']}'
  } >"$work/pages.json"
  quovera=("$PWD/build/bin/quovera" --data-dir "$data" --doc "$data/bench.json")
  "${quovera[@]}" configure "$work/pages.json" >/dev/null
  start=$(now)
  "${quovera[@]}" update >"$work/c.out" 2>&1 || true
  cycle=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$start" "$(now)")
  read_pages=$(grep -c "Price [0-9]" "$work/c.out" || true)
fi

echo "pages:                          $pages"
echo "(a) one process, in sequence:   $one s"
echo "(b) --dump-dom per page:        $each s ($filled of $pages pages with their table)"
python3 -c "import sys; print(f'ratio a / b:                    {float(sys.argv[1]) / float(sys.argv[2]):.2f} (goal <= 0.5)')" "$one" "$each"
if [ -n "${cycle:-}" ]; then
  echo "(c) quovera update, whole run:  $cycle s ($read_pages of $pages prices read)"
  python3 -c "import sys; print(f'ratio c / b:                    {float(sys.argv[1]) / float(sys.argv[2]):.2f} (goal <= 0.5)')" "$cycle" "$each"
fi
echo "peak memory of (a)'s Chromium:  $((peak / 1024)) MB (sum of resident sets)," \
  "$((peak_pss / 1024)) MB (sum of proportional sets)"
