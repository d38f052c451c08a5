#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan, folder build-fuzz) and runs
# each one for SECONDS (default 60) on its seeds in fuzz/corpus/<target>/ plus what earlier
# runs found (build-fuzz/corpus/<target>/). Findings (crashes, hangs, leaks) go to
# build-fuzz/findings/<target>/; the script ends non-zero when any target found one.
#   scripts/fuzz.sh 60                 every target for a minute
#   scripts/fuzz.sh 3600 link_answer   one target for an hour
# With FUZZ_RUNS=N each target runs N inputs from the fixed seed 1 instead, the same inputs every
# time (CI's smoke run: a fuzzer's luck must not decide whether a build passes).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
"$here/scripts/setup.sh"

build="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DZELK_FUZZ=ON -DZELK_BUILD_TESTS=OFF \
  -DZELK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings" "$here/fuzz/corpus/$t"
  # New inputs go to the work folder; the seeds stay as they are committed.
  if [ -n "${FUZZ_RUNS:-}" ]; then
    limit=(-runs="$FUZZ_RUNS" -seed=1)
    echo "== $t: $FUZZ_RUNS runs"
  else
    limit=(-max_total_time="$seconds")
    echo "== $t: ${seconds}s"
  fi
  if ! "$build/fuzz/fuzz_$t" "$work" "$here/fuzz/corpus/$t" "${limit[@]}" -timeout=10 \
      -rss_limit_mb=2048 -max_len=16384 -artifact_prefix="$findings/" -print_final_stats=1 \
      >"$findings/log.txt" 2>&1; then
    failed+=("$t")
    tail -n 40 "$findings/log.txt"
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$findings/log.txt" | sed "s/^/   /" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (build-fuzz/findings/)" >&2
  exit 1
fi
echo "fuzz: no findings in ${#targets[@]} targets"
