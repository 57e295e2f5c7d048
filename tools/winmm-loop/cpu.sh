#!/usr/bin/env bash
# The Windows program's CPU share under wine beside the minimal winmm loop, in the same
# run: both play the microphone back after 1000 samples on a private sound server for the
# given seconds, the program shown, then minimised. Figures are user + system time of each
# wine process from /proc, in % of one core.
#
#   tools/winmm-loop/cpu.sh <windows build dir> [seconds per phase, default 30]
#
# Uses WINEPREFIX when set, a prefix of its own otherwise. Quiet machines give steadier
# figures; the load average is printed with them.
set -euo pipefail
build=$(cd "${1:?usage: cpu.sh <windows build dir> [seconds]}" && pwd)
secs=${2:-30}
root=$(cd "$(dirname "$0")/../.." && pwd)
exe="$build/src/backends/win32/tonvale.exe"
loop="$build/tools/winmm-loop/tonvale-winmm-loop.exe"
probe="$build/tests/win32-smoke/tonvale_smoke_probe.exe"
for f in "$exe" "$loop" "$probe"; do [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }; done
source "$root/tests/win32-smoke/wine-env.sh"
source "$root/tests/e2e/harness.sh"

work=$(mktemp -d)
loop_pid=""
cleanup() {
  set +e
  tv_kill_var loop_pid
  tv_kill_var tv_app_pid
  tv_wine_session_end
  rm -rf "$work"
}
trap cleanup EXIT
tv_wine_session "$work"
tv_wine_settings Volume=65535 Delay=100 Equalizer=0 X10=0

wine "$exe" </dev/null >/dev/null 2>&1 &
tv_app_pid=$!
wine "$loop" 1000 </dev/null >/dev/null 2>&1 &
loop_pid=$!
tv_w 40 "$probe" wait 30 >/dev/null
sleep 3   # both sound paths running

# phase <name>: the CPU share of both over the next $secs seconds.
phase() {
  local a0 l0 a1 l1 hz
  hz=$(getconf CLK_TCK)
  a0=$(tv_cpu_ticks "$tv_app_pid"); l0=$(tv_cpu_ticks "$loop_pid")
  sleep "$secs"
  a1=$(tv_cpu_ticks "$tv_app_pid"); l1=$(tv_cpu_ticks "$loop_pid")
  awk -v n="$1" -v a=$((a1 - a0)) -v l=$((l1 - l0)) -v s="$secs" -v hz="$hz" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
    'BEGIN { printf "%-10s program %5.1f %%, winmm loop %5.1f %%, ratio %.2f (load %s)\n", n, 100*a/hz/s, 100*l/hz/s, (l ? a/l : 0), load }'
}
phase shown
tv_w 20 "$probe" minimize
sleep 2
phase minimised
tv_w 20 "$probe" restore
