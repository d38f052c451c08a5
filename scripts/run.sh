#!/usr/bin/env bash
# Sets up, builds and runs the suite's main job against a simulated reader when no hardware
# is attached.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
"$build/bin/zelkcmd" --help
