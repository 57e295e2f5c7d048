#!/usr/bin/env bash
# Latency bench of the Linux program (a measurement, not a test): the real `tonvale` runs on
# a private X display and a private sound server whose microphone and speaker share one clock
# (tests/e2e/harness.sh), once per delay setting, each time started with a settings file.
# A noise signal is played into the microphone for the given time and the room recorded.
# Prints per setting: the heard delay, its excess over the shown delay (block length / 22050
# s), its spread (p95 - p5 of 1 s windows), jumps, dropouts (stretches of bad 10 ms blocks)
# with the bad blocks among those checked and how many of the dropouts the sound server or
# the machine caused ("not ours", see tests/e2e/run.sh), the bad blocks by cause (the first
# of machine, server and program with a moment logged within 50 ms; delaymeter's
# block_causes), the program's CPU share while it
# ran and the sound server's (user + system time from /proc/<pid>/stat over the run, in % of
# one core; PipeWire's server is pipewire, pipewire-pulse and WirePlumber together).
# After the settings, in the same run and on the same server, the server's own loopback at
# its shortest latency is measured the same way: PipeWire's pw-loopback asked for the 2.67 ms
# the program's node asks for (it then runs the graph at 64 frames, 1.33 ms: it reads whole
# ms, 2 ms, and the graph takes the power of two below), PulseAudio's module-loopback at 1 ms.
# TONVALE_BENCH_LOOPBACK_MS sets pw-loopback's instead: 3 runs the graph at the program's
# own 128 frames, a yardstick of the same cycle.
#
#   scripts/latency-bench.sh [pulse|pipewire] [build dir, default build/release] [seconds, default 60] [settings...]
#
# The server defaults to pulse. On pipewire the program takes its native path; with
# TONVALE_AUDIO=pulse it goes through libpulse and pipewire-pulse instead. A setting is
# Delay:X10, e.g. 7:0 (70 samples, the smallest block a start allows), 100:0 (1000), 880:0
# (8800), 880:1 (88000, the longest). Those four are the default. Build first, e.g.
# `cmake --preset release && cmake --build --preset release --target tonvale tonvale-stall-probe`.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server=pulse
if [ "${1:-}" = pulse ] || [ "${1:-}" = pipewire ]; then server=$1; shift; fi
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
loop_pid=""
trap 'tv_kill_var loop_pid; tv_stop_all; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
tv_setup "$work"
tv_start_display || exit 1
if [ "$server" = pipewire ]; then
  tv_start_pipewire 48000 || exit 1
  export TONVALE_AUDIO=${TONVALE_AUDIO:-pipewire}
else
  tv_start_pulse || exit 1
  export TONVALE_AUDIO=pulse
fi
tv_start_probe "$build"
hz=$(getconf CLK_TCK)

# ticks <pid>...: user + system clock ticks these processes have used so far.
ticks() {
  local sum=0 p
  for p in "$@"; do [ -n "$p" ] && [ -e "/proc/$p/stat" ] && sum=$((sum + $(tv_cpu_ticks "$p"))); done
  echo "$sum"
}
server_pids() {
  if [ "$server" = pipewire ]; then echo "$tv_pw_pid $tv_pwpulse_pid $tv_wp_pid"; else echo "$tv_pulse_pid"; fi
}

# threads <pid>: "tid name ticks" per thread of the process (the name's spaces made "_").
threads() {
  local t
  [ -n "$1" ] || return 0
  for t in /proc/"$1"/task/*; do
    [ -e "$t/stat" ] || continue
    echo "${t##*/} $(tr ' ' _ <"$t/comm") $(tv_cpu_ticks "$1" "${t##*/}")"
  done
}

# row <label> <block> <pid of what is measured, or empty>: measures one setting.
row() {
  local label=$1 block=$2 pid=$3
  # shellcheck disable=SC2046
  local t0 c0 s0 c1 s1 t1
  threads "$pid" >"$work/threads0"
  t0=$(date +%s%N); c0=$(ticks $pid); s0=$(ticks $(server_pids))
  tv_measure "$block" "$secs" "$work/result.json" >/dev/null
  c1=$(ticks $pid); s1=$(ticks $(server_pids)); t1=$(date +%s%N)
  threads "$pid" >"$work/threads1"
  row_args=("$work/result.json" "$label" "$(( (c1 - c0) * 1000000000 / hz ))"
    "$(( (s1 - s0) * 1000000000 / hz ))" "$((t1 - t0))" "${TONVALE_PULSE_STATS:-}" "$TV_PROBE"
    "$work/threads0" "$work/threads1" "$hz" "$pid")
}

# report: prints the measured setting's line, then the bad blocks by cause and each
# thread's share of a core. After the program has ended: it writes its events then.
report() {
  TV_HERE="$TV_HERE" "$TV_PY" - "${row_args[@]}" <<'PY'
import json, os, sys
sys.path.insert(0, os.environ["TV_HERE"])
import delaymeter
r = json.load(open(sys.argv[1]))
label = sys.argv[2]
found = delaymeter.causes(r, delaymeter.read_events(sys.argv[6], sys.argv[7]))
server = sum(who in ("server", "machine") for _, who, _ in found)
span = max(1, int(sys.argv[5]))
cpu, scpu = 100.0 * int(sys.argv[3]) / span, 100.0 * int(sys.argv[4]) / span
if "error" in r:
    print(f"{label:<14} {r['block_samples']:>8} {r['shown_ms']:>10.2f}  {r['error']}")
else:
    print(f"{label:<14} {r['block_samples']:>8} {r['shown_ms']:>10.2f} {r['delay_ms']:>10.2f} "
          f"{r['excess_ms']:>9.2f} {r['spread_ms']:>9.3f} {r['jumps']:>6} {r['dropouts']:>9} {server:>8} "
          f"{r['silent_blocks'] + r['damaged_blocks']:>5}/{r['blocks_checked']:<6} {cpu:>8.1f} {scpu:>9.1f}")
    by = delaymeter.block_causes(r, delaymeter.read_events(sys.argv[6], sys.argv[7]))
    if sum(by.values()):
        print(f"{'':14} bad 10 ms blocks by cause: " + ", ".join(f"{k} {v}" for k, v in by.items()))
    def load(path):
        try:
            return {t: (n, int(v)) for t, n, v in (line.split() for line in open(path))}
        except (OSError, ValueError):
            return {}
    before, after, hz = load(sys.argv[8]), load(sys.argv[9]), int(sys.argv[10])
    shares = [(100.0 * (v - before.get(t, (n, 0))[1]) / hz / (span / 1e9),
               "main" if t == sys.argv[11] else f"{n}/{t}") for t, (n, v) in after.items()]
    shown = [f"{name} {share:.1f} %" for share, name in sorted(shares, reverse=True) if share >= 0.05]
    if shown:
        print(f"{'':14} threads, % of a core: " + ", ".join(shown))
    for t, who, what in found:
        if who not in ("server", "machine"):
            print(f"{'':14} dropout at {t:.2f} s: {what}")
PY
}

echo "server: $server; program: TONVALE_AUDIO=$TONVALE_AUDIO; $secs s per row; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %8s %10s %10s %9s %9s %6s %9s %8s %12s %8s %9s\n' setting samples "shown ms" "heard ms" \
  "excess" "spread" jumps dropouts "not ours" "bad 10 ms" "CPU %" "server %"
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
  row "$s" "$block" "$tv_app_pid"
  tv_kill_var tv_app_pid   # SIGTERM: the program's own close request
  report
done
grep -h "^tonvale: sound" "$work/app.log" | sort -u

unset TONVALE_PULSE_STATS
if [ "$server" = pipewire ]; then
  pw-loopback --latency "${TONVALE_BENCH_LOOPBACK_MS:-2.667}" -c 1 -m "[ MONO ]" -C microphone -P speaker \
    </dev/null >/dev/null 2>&1 &
  loop_pid=$!
  sleep 1.5
  row pw-loopback 0 "$loop_pid"
  tv_kill_var loop_pid
  report
else
  if mod=$(timeout 10 pactl load-module module-loopback source=microphone sink=speaker latency_msec=1); then
    sleep 1.5
    row module-loopback 0 ""
    timeout 10 pactl unload-module "$mod"
    report
  fi
fi
