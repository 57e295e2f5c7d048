#!/usr/bin/env bash
# Latency bench of the Linux program (a measurement, not a test): the real `tonvale` runs on
# a private X display and a private sound server whose microphone and speaker share one clock
# (tests/e2e/harness.sh), once per delay setting, each time started with a settings file.
# A noise signal is played into the microphone for the given time and the room recorded.
# Prints per setting: the heard delay, its excess over the shown delay (block length / 22050
# s), its spread (p95 - p5 of 1 s windows), jumps, dropouts (stretches of bad 10 ms blocks)
# with the bad blocks among those checked and how many of the dropouts the sound server or
# the machine caused ("not ours", see tests/e2e/run.sh), and the program's CPU share while it
# ran (user + system time from /proc/<pid>/stat over the run, in % of one core).
#
#   scripts/latency-bench.sh [build dir, default build/release] [seconds, default 60] [settings...]
#
# A setting is Delay:X10, e.g. 7:0 (70 samples, the smallest block a start allows), 100:0
# (1000), 880:0 (8800), 880:1 (88000, the longest). Those four are the default. Build first,
# e.g. `cmake --preset release && cmake --build --preset release --target tonvale`.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd) || exit 1
secs=${2:-60}
shift 2 2>/dev/null || shift $#
settings=("$@")
[ ${#settings[@]} -eq 0 ] && settings=(7:0 100:0 880:0 880:1)
prog="$build/src/backends/sdl/tonvale"
[ -x "$prog" ] || { echo "missing $prog; build the program first" >&2; exit 1; }
# shellcheck source=../tests/e2e/harness.sh
source "$root/tests/e2e/harness.sh"

work=$(mktemp -d)
trap 'tv_stop_all; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
tv_setup "$work"
tv_start_display || exit 1
tv_start_pulse || exit 1
tv_start_probe "$build"
hz=$(getconf CLK_TCK)

printf '%-12s %8s %10s %10s %9s %9s %6s %9s %8s %12s %8s\n' setting samples "shown ms" "heard ms" \
  "excess" "spread" jumps dropouts "not ours" "bad 10 ms" "CPU %"
for s in "${settings[@]}"; do
  delay=${s%%:*}; x10=${s#*:}
  block=$((delay * (x10 == 1 ? 100 : 10)))
  tv_write_settings "Volume=65535" "Delay=$delay" "Equalizer=0" "X10=$x10"
  export TONVALE_PULSE_STATS="$work/program.txt"
  rm -f "$TONVALE_PULSE_STATS"
  tv_start_app "$prog"
  if ! tv_app_window 20 >/dev/null; then
    echo "Delay=$delay X10=$x10: no window" >&2; tv_kill_var tv_app_pid; continue
  fi
  sleep 1
  t0=$(date +%s%N); c0=$(tv_cpu_ticks "$tv_app_pid")
  tv_measure "$block" "$secs" "$work/result.json" >/dev/null
  c1=$(tv_cpu_ticks "$tv_app_pid"); t1=$(date +%s%N)
  tv_kill_var tv_app_pid   # SIGTERM: the program's own close request
  TV_HERE="$TV_HERE" "$TV_PY" - "$work/result.json" "$s" "$(( (c1 - c0) * 1000000000 / hz ))" \
    "$((t1 - t0))" "$TONVALE_PULSE_STATS" "$TV_PROBE" <<'PY'
import json, os, sys
sys.path.insert(0, os.environ["TV_HERE"])
import delaymeter
r = json.load(open(sys.argv[1]))
found = delaymeter.causes(r, delaymeter.read_events(sys.argv[5], sys.argv[6]))
server = sum(who in ("server", "machine") for _, who, _ in found)
cpu = 100.0 * int(sys.argv[3]) / max(1, int(sys.argv[4]))
if "error" in r:
    print(f"{sys.argv[2]:<12} {r['block_samples']:>8} {r['shown_ms']:>10.2f}  {r['error']}")
else:
    print(f"{sys.argv[2]:<12} {r['block_samples']:>8} {r['shown_ms']:>10.2f} {r['delay_ms']:>10.2f} "
          f"{r['excess_ms']:>9.2f} {r['spread_ms']:>9.3f} {r['jumps']:>6} {r['dropouts']:>9} {server:>8} "
          f"{r['silent_blocks'] + r['damaged_blocks']:>5}/{r['blocks_checked']:<6} {cpu:>8.1f}")
    for t, who, what in found:
        if who not in ("server", "machine"):
            print(f"{'':12} dropout at {t:.2f} s: {what}")
PY
done
