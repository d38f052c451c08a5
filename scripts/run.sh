#!/usr/bin/env bash
# Sets up, builds and runs the reader terminal against a simulated reader with a Mifare
# Classic 1K card in its field. Without a display it shows the same reader through zelkcmd.
# With READER_PORT=N set, the terminal talks to the real reader on COM<N> instead.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
bin="$build/bin"
demo="$build/demo"
mkdir -p "$demo"

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ -n "${READER_PORT:-}" ]; then
  exec "$bin/rfterm"
fi

export ZELK_PORT_DIR="$demo/ports"
mkdir -p "$ZELK_PORT_DIR"
rm -f "$ZELK_PORT_DIR/COM1" "$demo/control"
"$bin/readersim" --com 1 --new-card classic1k:04A1B2C3 --control "$demo/control" --name "Simulated reader" \
  > "$demo/readersim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "readersim: ready" "$demo/readersim.log" && break
  kill -0 $sim 2>/dev/null || { cat "$demo/readersim.log"; exit 1; }
  sleep 0.1
done
echo "Simulated reader on COM1 (control socket $demo/control; try: $bin/readersim --ctl $demo/control list)"

if [ ! -f "$demo/rfterm.ini" ]; then
  printf '[Port]\r\nComPort=1\r\nBaudRate=9600\r\n' > "$demo/rfterm.ini"
fi
if has_display; then
  "$bin/rfterm" --settings "$demo/rfterm.ini"
else
  echo "No display: the same reader through zelkcmd."
  "$bin/zelkcmd" -p 1 00
  "$bin/zelkcmd" -p 1 45 00
  "$bin/zelkcmd" -p 1 50 02 04 FF FF FF FF FF FF
  "$bin/zelkcmd" -p 1 51 04
fi
