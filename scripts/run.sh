#!/usr/bin/env bash
# Sets up, builds and runs the reader terminal against a simulated reader with a Mifare
# Classic 1K card in its field. Without a display it shows the same reader through zelkcmd.
# With READER_PORT=N set, the terminal talks to the real reader on COM<N> instead.
# APP=kev runs the card issuer kev instead of the terminal (kev-cli without a display); it
# finds the reader on its own, the simulated one or, with READER_PORT set, a real one.
# APP=bootloader opens the firmware loader's window on a sample firmware, with a simulated
# boot-loader device on COM1 and on UDP and TCP port 5001 (bootloader-cli without a display);
# with READER_PORT set it opens the window alone, with its own settings, for a real device.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
app="${APP:-rfterm}"
case "$app" in
  rfterm | kev | bootloader) ;;
  *) echo "APP=$app: choose rfterm (the default), kev or bootloader" >&2; exit 2 ;;
esac
"$here/scripts/setup.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
bin="$build/bin"
demo="$build/demo"
mkdir -p "$demo"

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ "$app" = kev ]; then
  for program in kev kev-cli; do
    [ -x "$bin/$program" ] || { echo "$bin/$program was not built" >&2; exit 1; }
  done
fi

if [ "$app" = bootloader ]; then
  exec "$here/scripts/run_bootloader.sh" "$bin" "$demo"
fi

if [ -n "${READER_PORT:-}" ]; then
  if [ "$app" = kev ]; then
    has_display && exec "$bin/kev"
    "$bin/kev-cli" find
    exec "$bin/kev-cli" identify
  fi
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

if [ "$app" = kev ]; then
  # kev walks the COM ports and speeds itself; the simulated reader starts at 9600 bit/s and
  # is moved to 115200 by it.
  if has_display; then
    "$bin/kev"
  else
    echo "No display: the same reader and card through kev-cli."
    "$bin/kev-cli" find
    "$bin/kev-cli" identify
  fi
  exit 0
fi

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
