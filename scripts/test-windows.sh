#!/usr/bin/env bash
# Builds the Windows artefacts with mingw-w64 and runs their tests under Wine:
#   build-win64  zelk232.dll, zelkcmd.exe, bootloader-cli.exe and the cores' unit tests (x86_64)
#   build-win32  zelk232.dll and the tools for 32-bit programs (i686); its export table is
#                checked, but nothing 32-bit runs: Debian's wine64 has no 32-bit half
# The simulators the tests talk to (readersim, bootsim) are built natively in build/ and
# reached over loopback UDP and TCP. With --fresh the whole run happens in a fresh clone of
# this repository's HEAD in a temporary folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/wait_ready.sh
. "$here/scripts/wait_ready.sh"

if [ "${1:-}" = "--fresh" ]; then
  clone="$(mktemp -d)"
  trap 'rm -rf "$clone"' EXIT
  git clone -q "$here" "$clone/zelk"
  "$clone/zelk/scripts/test-windows.sh"
  exit
fi

"$here/scripts/setup.sh" --windows
jobs="$(nproc)"

step() { printf '\n== %s\n' "$*"; }

step "simulators (native)"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" -j "$jobs" --target readersim bootsim

step "Windows x86_64 in build-win64"
cmake -S "$here" -B "$here/build-win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DZELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build-win64" -j "$jobs"

# Nothing 32-bit runs here, so only the artefacts themselves.
step "Windows i686 in build-win32"
cmake -S "$here" -B "$here/build-win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64-i686.cmake" \
  -DZELK_BUILD_BENCH=OFF -DZELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build-win32" -j "$jobs" --target zelk232 zelkcmd bootloader-cli

# Wine in a prefix of its own, made on first use; its wineserver ends with the script.
wine=/usr/lib/wine/wine64
export WINEPREFIX="$here/build-win64/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$(mktemp -d)"
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$wine" cmd /c exit >/dev/null 2>&1 || true
# A new prefix goes on setting itself up after that first program; a test started meanwhile
# can fail to start at all. The server ends once the set-up is through.
/usr/lib/wine/wineserver -w 2>/dev/null || true

# Starts a simulator in the background; its ready line goes to $ready_line.
start_sim() { # name readyword log args...
  local name="$1" ready="$2" log="$3"
  shift 3
  "$here/build/bin/$name" "$@" >"$log" 2>&1 &
  sims+=($!)
  wait_ready $! "$log" "$ready" || { echo "$name did not start" >&2; return 1; }
}

step "reader simulator"
start_sim readersim "readersim: ready" "$work/readersim.log" --udp 0 --tcp 0 --name WineTest
export ZELK_READERSIM="${ready_line#readersim: ready }"
echo "$ZELK_READERSIM"

step "unit and transaction tests under Wine (build-win64)"
# A test program Wine could not start (it ends at once, without output) gets one more start;
# a test that fails twice still fails the run.
(cd "$here/build-win64" && ctest --output-on-failure -j 2 --timeout 300 --repeat until-pass:2)

step "32-bit export table (build-win32)"
sh "$here/linklib/tests/check_pe_exports.sh" i686-w64-mingw32-objdump "$here/build-win32/bin/zelk232.dll"
echo "zelk232.dll (i686): the thirteen exports by name and ordinal"
# A 32-bit program built against zelk232.h binds the undecorated names.
i686-w64-mingw32-objdump -p "$here/build-win32/bin/zelkcmd.exe" | grep -E '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+W_IO$' >/dev/null
echo "zelkcmd.exe (i686) imports W_IO from zelk232.dll by its plain name"

fail=0
check() { # what expected-status command...
  local what="$1" want="$2"
  shift 2
  local out status=0
  out="$("$@" 2>&1)" || status=$?
  if [ "$status" -ne "$want" ]; then
    printf 'FAIL %s (exit %s, wanted %s)\n%s\n' "$what" "$status" "$want" "$out"
    fail=1
    return 1
  fi
  printf 'ok   %s\n' "$what"
  LAST_OUTPUT="$out"
}

step "zelkcmd.exe"
bin="$here/build-win64/bin"
udp="${ZELK_READERSIM##*udp=}" && udp="${udp%% *}"
tcp="${ZELK_READERSIM##*tcp=}" && tcp="${tcp%% *}"
check "zelkcmd --help" 0 "$wine" "$bin/zelkcmd.exe" --help
for link in "--udp ${udp##*:}" "--tcp ${tcp##*:}"; do
  # shellcheck disable=SC2086
  if check "zelkcmd $link: reader information" 0 "$wine" "$bin/zelkcmd.exe" --ip "${udp%:*}" $link --log "$work/zelk.log" 00; then
    grep -q "57 69 6E 65 54 65 73 74" <<<"$LAST_OUTPUT" || { echo "FAIL the reader's name is missing"; fail=1; }
  fi
done
check "zelkcmd: unknown command is NACK2" 2 "$wine" "$bin/zelkcmd.exe" --ip "${udp%:*}" --udp "${udp##*:}" 9E || true
[ "$(grep -c '^.* > FD' "$work/zelk.log")" -eq 2 ] || { echo "FAIL the traffic log lacks its requests"; fail=1; }

step "bootloader-cli.exe"
check "bootloader-cli --help" 0 "$wine" "$bin/bootloader-cli.exe" --help
/usr/bin/python3 - "$work" <<'PY'
import random, sys
random.seed(18)
regions = [(0x0000, bytes(random.randrange(256) for _ in range(1024))),
           (0x10040, bytes(random.randrange(256) for _ in range(200)))]
def record(kind, address, data):
    b = [len(data), address >> 8 & 255, address & 255, kind] + list(data)
    return ":" + "".join("%02X" % x for x in b) + "%02X" % (-sum(b) & 255) + "\r\n"
text, upper = "", 0
for at, data in regions:
    for i in range(0, len(data), 16):
        if (at + i) >> 16 != upper:
            upper = (at + i) >> 16
            text += record(4, 0, bytes([upper >> 8, upper & 255]))
        text += record(0, (at + i) & 0xFFFF, data[i:i + 16])
open(sys.argv[1] + "/fw.hex", "w", newline="").write(text + ":00000001FF\r\n")
open(sys.argv[1] + "/fw.regions", "w").write("\n".join("%d %s" % (at, d.hex()) for at, d in regions))
PY
for proto in udp tcp; do
  rm -f "$work/mem.bin"
  start_sim bootsim "bootsim ready" "$work/bootsim-$proto.log" --udp 0 --tcp 0 --save "$work/mem.bin"
  port="${ready_line##*$proto=}" && port="${port%% *}"
  extra=(--protocol "$proto")
  [ "$proto" = udp ] && extra+=(--udp-local-port 0)  # the simulator holds that port on this host
  if check "bootloader-cli over $proto: firmware loaded" 0 \
    "$wine" "$bin/bootloader-cli.exe" -c net --ip 127.0.0.1 --ip-port "$port" "${extra[@]}" "Z:$work/fw.hex"; then
    /usr/bin/python3 - "$work" <<'PY' || { echo "FAIL the device's memory differs from the file"; fail=1; }
import sys
mem = open(sys.argv[1] + "/mem.bin", "rb").read()
for line in open(sys.argv[1] + "/fw.regions"):
    at, data = line.split()
    data = bytes.fromhex(data)
    assert mem[int(at):int(at) + len(data)] == data, hex(int(at))
PY
  fi
  kill "${sims[-1]}" 2>/dev/null || true
done

[ "$fail" -eq 0 ] && step "Windows tests passed" || step "Windows tests FAILED"
exit "$fail"
