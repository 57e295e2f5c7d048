#!/usr/bin/env bash
# The heard delay of tonvale.exe under wine, on the end-to-end test's one-clock sound
# topology (tests/e2e/harness.sh: what the microphone heard and what the program played,
# recorded sample-aligned): at each block length the program runs for the given seconds
# of noise while its process is stopped (SIGSTOP) for 200 ms a third of the way in, the
# way a busy machine holds a program up. The heard delay in every 1 s window, the ones
# around the stall aside, must stay within 2 ms of its median: the stall may cost a
# dropout, never a delay that stays longer. A setting that fails is measured once more
# and the second run judged, so one scheduling blip of a small shared machine does not
# decide while a fault that comes back does.
#
#   tests/win32-smoke/delay.sh <windows build dir> [seconds, default 60] [blocks...]
#
# Blocks are Delay:X10 settings as in scripts/latency-bench.sh (default 100:0 and 880:0:
# 1000 and 8800 samples). Uses WINEPREFIX when set, a prefix of its own otherwise.
set -euo pipefail
build=$(cd "${1:?usage: delay.sh <windows build dir> [seconds] [Delay:X10...]}" && pwd)
secs=${2:-60}
shift $(($# > 1 ? 2 : 1))
settings=("$@")
[ ${#settings[@]} -gt 0 ] || settings=(100:0 880:0)
here=$(cd "$(dirname "$0")" && pwd)
exe="$build/src/backends/win32/tonvale.exe"
probe="$build/tests/win32-smoke/tonvale_smoke_probe.exe"
for f in "$exe" "$probe"; do [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }; done
# shellcheck source=wine-env.sh
source "$here/wine-env.sh"
# shellcheck source=../e2e/harness.sh
source "$here/../e2e/harness.sh"

work=$(mktemp -d)
own_prefix=""
cleanup() {
  set +e
  tv_kill_var tv_app_pid
  [ -n "$own_prefix" ] && tv_wine_stop
  tv_stop_all
  tv_xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

tv_setup "$work"
tv_xvfb_start "$work/xvfb.log"
tv_start_pulse
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=1
  tv_wine_prepare "$work"
fi
w() { timeout "$1" wine "${@:2}" </dev/null 2>/dev/null | tr -d '\r'; }
key='HKLM\Software\Brenix Laboratories\Murello'

# Runs one setting: prints the verdict line, returns 1 when the delay did not hold.
measure() {
  local delay=$1 x10=$2 block out
  block=$((delay * 10 * (x10 ? 10 : 1)))
  out="$work/delay-$block.json"
  w 30 reg delete "$key" /f >/dev/null || true
  local kv
  for kv in Volume=65535 Delay=$delay Equalizer=0 X10=$x10; do
    w 30 reg add "$key" /v "${kv%%=*}" /t REG_DWORD /d "${kv#*=}" /f >/dev/null
  done
  wine "$exe" </dev/null >"$work/app.log" 2>&1 &
  tv_app_pid=$!
  w 40 "$probe" wait 30 >/dev/null || { echo "no window at $block samples"; return 1; }
  sleep 2   # the sound path settles
  local stall_at
  stall_at=$("$TV_PY" -c "print($secs / 3)")
  (
    sleep "$stall_at"
    tv_now >"$work/stall"
    kill -STOP "$tv_app_pid" && sleep 0.2 && kill -CONT "$tv_app_pid"
  ) &
  local staller=$!
  tv_measure "$block" "$secs" "$out" >/dev/null
  wait "$staller" || true
  w 30 taskkill /im tonvale.exe >/dev/null || true
  tv_kill_var tv_app_pid
  "$TV_PY" - "$out" "$(cat "$work/stall")" "$TV_REC_START" "$block" <<'PY'
import json, statistics, sys
res = json.load(open(sys.argv[1]))
stall = float(sys.argv[2]) - float(sys.argv[3])   # seconds into the recording
block = int(sys.argv[4])
wins = res.get("window_ms", [])
# The window holding the stall and the second after it are the stall's own.
judged = [(t, d) for t, d in wins if not (stall - 1.0 < t < stall + 1.2)]
delays = [d for t, d in judged if d is not None]
if not delays:
    print(f"{block} samples: no window matched ({res.get('error', '')})")
    sys.exit(1)
med = statistics.median(delays)
shown = block * 1000.0 / 22050
before = [d for t, d in judged if d is not None and t < stall]
after = [d for t, d in judged if d is not None and t > stall]
off = [(t, d) for t, d in judged if d is None or abs(d - med) > 2.0]
print(f"{block} samples: heard - shown {med - shown:.2f} ms (median), before the stall "
      f"{statistics.median(before) - shown if before else float('nan'):.2f}, after "
      f"{statistics.median(after) - shown if after else float('nan'):.2f}; windows "
      f"{min(delays) - shown:.2f}..{max(delays) - shown:.2f} ms, {len(off)} of {len(judged)} "
      f"off by more than 2 ms; dropouts {res.get('dropouts')}")
for t, d in (judged if __import__("os").environ.get("TONVALE_DELAY_ALL") else off[:5]):
    print(f"  window at {t:.1f} s: {'no match' if d is None else f'{d - med:+.2f} ms'}")
sys.exit(1 if off or not before or not after else 0)
PY
}

for s in "${settings[@]}"; do
  delay=${s%%:*}; x10=${s#*:}
  if measure "$delay" "$x10"; then
    echo "ok: the heard delay held through a 200 ms stall"
  else
    echo "measuring once more"
    if measure "$delay" "$x10"; then
      echo "ok: the heard delay held through a 200 ms stall (second run)"
    else
      echo "FAIL: the heard delay did not hold"
      failures=$((failures + 1))
    fi
  fi
done
exit $((failures != 0))
