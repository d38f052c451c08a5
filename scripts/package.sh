#!/usr/bin/env bash
# Builds the Debian package of the whole suite: sets up, builds (folder build), and runs CPack.
# The .deb lands in build/package/; its path is the last line printed.
#   sudo apt install ./build/package/zelk-tools_*.deb      # or: sudo dpkg -i …
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"
build="$here/build"
rm -f "$build"/package/*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
ls "$build"/package/*.deb
