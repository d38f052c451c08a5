#!/usr/bin/env bash
# The firmware loader's part of run.sh (APP=bootloader): a simulated boot-loader device on COM1
# and on UDP and TCP port 5001 of 127.0.0.1, a sample firmware, and the window opened on it.
# Arguments: the build's bin folder and the demo folder.
set -euo pipefail
# shellcheck source=scripts/wait_ready.sh
. "$(dirname "$0")/wait_ready.sh"
bin="$1"
demo="$2/bootloader"
for program in bootloader bootloader-cli bootsim; do
  [ -x "$bin/$program" ] || { echo "$bin/$program was not built" >&2; exit 1; }
done

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ -n "${READER_PORT:-}" ]; then
  exec "$bin/bootloader"
fi

mkdir -p "$demo/ports" "$demo/config/Vemir"
# The demo keeps its settings apart from the user's own.
export XDG_CONFIG_HOME="$demo/config"
export ZELK_PORT_DIR="$demo/ports"
if [ ! -f "$demo/config/Vemir/bootloader.conf" ]; then
  # COM1 at the simulator's 9600 bit/s; the network settings reach it on 127.0.0.1:5001 (the
  # address is kept with its octets reversed), from any free local UDP port.
  printf '[Settings]\nConnectType=0\nCommNum=1\nDefaultBaudRate=9600\nStrIp=1.0.0.127\nIpPort=5001\nProtocolType=0\nUdpLocalPort=0\n' \
    > "$demo/config/Vemir/bootloader.conf"
fi

firmware="$demo/demo_firmware.hex"
if [ ! -f "$firmware" ]; then
  {
    printf ';NAME=DEMO\r\n;HWD=1\r\n;VER=1.0\r\n'
    srec_cat -generate 0x0000 0x20000 -repeat-string "Zelk demo firmware " -o - -intel -output_block_size=32
  } > "$firmware"
fi

rm -f "$ZELK_PORT_DIR/COM1"
"$bin/bootsim" --com 1 --baud 9600 --udp 5001 --tcp 5001 --save "$demo/memory.bin" > "$demo/bootsim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
wait_ready $sim "$demo/bootsim.log" "bootsim ready"
echo "Simulated boot-loader device on COM1 and 127.0.0.1:5001 (log $demo/bootsim.log, memory $demo/memory.bin)"

if has_display; then
  "$bin/bootloader" "$firmware"
else
  echo "No display: the same firmware into the same device through bootloader-cli."
  "$bin/bootloader-cli" -v -p 1 -b 9600 "$firmware"
fi
