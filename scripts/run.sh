#!/usr/bin/env bash
# Sets up, builds and runs the reader terminal against a simulated reader with a Mifare
# Classic 1K card in its field. Without a display it shows the same reader through zelkcmd.
# With READER_PORT=N set, the terminal talks to the real reader on COM<N> instead.
# APP=kev runs the card issuer kev instead of the terminal (kev-cli without a display); it
# finds the reader on its own, the simulated one or, with READER_PORT set, a real one.
# APP=bootloader opens the firmware loader's window on a sample firmware, with a simulated
# boot-loader device on COM1 and on UDP and TCP port 5001 (bootloader-cli without a display);
# with READER_PORT set it opens the window alone, with its own settings, for a real device.
# APP=lvd_um runs the HID reader setup against a simulated keyboard-emulation reader on USB
# (lvd_um-cli without a display); with READER_PORT set it looks for real readers instead.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
app="${APP:-rfterm}"
case "$app" in
  rfterm | kev | bootloader | lvd_um) ;;
  *) echo "APP=$app: choose rfterm (the default), kev, bootloader or lvd_um" >&2; exit 2 ;;
esac
"$here/scripts/setup.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
bin="$build/bin"
demo="$build/demo"
mkdir -p "$demo"

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

# shellcheck source=scripts/wait_ready.sh
. "$here/scripts/wait_ready.sh"

if [ "$app" = kev ]; then
  for program in kev kev-cli; do
    [ -x "$bin/$program" ] || { echo "$bin/$program was not built" >&2; exit 1; }
  done
fi

if [ "$app" = bootloader ]; then
  exec "$here/scripts/run_bootloader.sh" "$bin" "$demo"
fi

if [ "$app" = lvd_um ]; then
  for program in lvd_um lvd_um-cli hidsim; do
    [ -x "$bin/$program" ] || { echo "$bin/$program was not built" >&2; exit 1; }
  done
  if [ -z "${READER_PORT:-}" ]; then
    # A simulated reader on simulated USB, behind a plain keyboard with the same maker string.
    export ZELK_HID_SIM="$demo/hid"
    rm -rf "$ZELK_HID_SIM" "$demo/hid.control"
    "$bin/hidsim" --dir "$ZELK_HID_SIM" --keyboard --record "$demo/hid-record.txt" \
      --control "$demo/hid.control" > "$demo/hidsim.log" 2>&1 &
    hid=$!
    trap 'kill $hid 2>/dev/null; wait $hid 2>/dev/null || true' EXIT
    wait_ready $hid "$demo/hidsim.log" "hidsim: ready"
    echo "Simulated HID reader in $ZELK_HID_SIM; a card read: $bin/hidsim --ctl $demo/hid.control device 1 report 0A1B2C3D"
  fi
  if has_display; then
    "$bin/lvd_um" --settings "$demo/lvd_um.ini"
  else
    echo "No display: the same reader through lvd_um-cli."
    "$bin/lvd_um-cli" list
    "$bin/lvd_um-cli" read
  fi
  exit 0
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
wait_ready $sim "$demo/readersim.log" "readersim: ready"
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
