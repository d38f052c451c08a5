# shellcheck shell=bash
# Sourced by the scripts that start a simulator in the background.
#
# wait_ready PID LOG TEXT [SECONDS]: waits until the program PID writes a line holding TEXT to
# LOG (its ready line, which then stands in $ready_line). Fails, showing LOG, when the program
# ends first or no such line comes within SECONDS (10).
wait_ready() {
  local pid="$1" log="$2" text="$3" seconds="${4:-10}"
  ready_line=""
  for _ in $(seq $((seconds * 20))); do
    ready_line="$(grep -m1 -- "$text" "$log" 2>/dev/null || true)"
    [ -n "$ready_line" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "no \"$text\" in $log:" >&2
  cat "$log" >&2
  return 1
}
