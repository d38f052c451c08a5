#!/usr/bin/env bash
# valgrind memcheck over the link library's and the loader's tests and one simulator session
# (readersim serving a run of zelkcmd commands, then asked to end). Every error and every
# definite leak fails the run. Slow (a few minutes), so it is not part of CI; run it before a
# release and after changes to the link library, the loader or the simulator.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/wait_ready.sh
. "$here/scripts/wait_ready.sh"
"$here/scripts/setup.sh"
command -v valgrind >/dev/null || { echo "valgrind: not installed" >&2; exit 2; }

build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
export ZELK_BIN_DIR="$build/bin" QT_QPA_PLATFORM=offscreen
logs="$build/valgrind"
mkdir -p "$logs"
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
          --show-leak-kinds=definite --track-origins=yes --quiet)

failed=()
for t in linklib_unit_tests linklib_transaction_tests zelkcmd_tests loader_unit_tests loader_session_tests; do
  echo "== $t"
  # Time-out tests wait on the clock; under valgrind everything else is slower than they allow.
  if ! (cd "$build" && "${memcheck[@]}" --log-file="$logs/$t.log" "$build/tests/$t" \
        --gtest_filter="${VALGRIND_FILTER:-*}" >"$logs/$t.out" 2>&1); then
    failed+=("$t")
    tail -n 30 "$logs/$t.log" "$logs/$t.out"
  fi
done

echo "== readersim session"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZELK_PORT_DIR="$work" ZELK_LOCK_DIR="$work"
"${memcheck[@]}" --log-file="$logs/readersim.log" "$build/bin/readersim" --com 1 --control "$work/ctl" \
  --new-card classic1k:04A1B2C3 --new-card plus4k:04778899 >"$logs/readersim.out" 2>&1 &
sim=$!
wait_ready $sim "$logs/readersim.out" "ready" 20
zelkcmd=("$build/bin/zelkcmd" -p 1 --total 3000)
"${zelkcmd[@]}" 00 >/dev/null
"${zelkcmd[@]}" 45 00 >/dev/null
"${zelkcmd[@]}" 50 02 04 FF FF FF FF FF FF >/dev/null
"${zelkcmd[@]}" 52 04 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF >/dev/null
"${zelkcmd[@]}" 51 04 >/dev/null
"$build/bin/readersim" --ctl "$work/ctl" fault badcheck >/dev/null
"${zelkcmd[@]}" 51 04 >/dev/null || true
"$build/bin/readersim" --ctl "$work/ctl" save 04A1B2C3 "$work/card.txt" >/dev/null
kill -TERM "$sim"
if ! wait "$sim"; then
  failed+=(readersim)
  tail -n 30 "$logs/readersim.log"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "valgrind: errors or definite leaks in ${failed[*]} ($logs)" >&2
  exit 1
fi
echo "valgrind: no errors, no definite leaks"
