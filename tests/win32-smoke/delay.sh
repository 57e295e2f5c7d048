#!/usr/bin/env bash
# The heard delay of tonvale.exe under wine, on the end-to-end test's one-clock sound
# topology (tests/e2e/harness.sh: what the microphone heard and what the program played,
# recorded sample-aligned): at each block length the program runs for the given seconds
# of noise while its process is stopped (SIGSTOP) for 200 ms twice, a third and two
# thirds of the way in, the way a busy machine holds a program up.
#
# What must hold is that stalls do not add up: the part after both stalls matches the
# delayed microphone (its 0.2 s windows, median) within 15 ms of the lowest part. A
# program that wrote its blocks back to back came out of each 200 ms stall 70 to 90 ms
# later, one that did not flush wine's output after a gap 19 to 72 ms later, so two
# stalls put it 38 ms up at the least. With the flush a stall moves it by a few ms on a
# quiet machine; on a busy one wine's sound path also steps up by itself now and then
# (seen: +45 ms, with no stall) and lands anywhere in some 10 ms when it starts afresh,
# which is why the bound is taken from the lowest part and not from the first. The delay
# is followed in 0.2 s windows searched 3 s back, so a step of any size is seen. The
# figures that matter to a listener are printed: each part's delay, how many windows
# stray from it by more than 2 ms, and how far each stall moved it. With
# TONVALE_WIN_DELAY_STRICT=1 every part must lie within 2 ms of the first and no more
# than one window in 20 of a part after a stall may stray. A setting that fails is
# measured once more and the second run judged. scripts/windows-test.sh runs it at 1000
# and 8800 samples.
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
cleanup() {
  set +e
  tv_kill_var tv_app_pid
  tv_wine_session_end
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
tv_wine_session "$work"

# Runs one setting: prints the verdict line, returns 1 when the delay did not hold.
measure() {
  local delay=$1 x10=$2 block
  block=$((delay * 10 * (x10 ? 10 : 1)))
  tv_wine_settings Volume=65535 Delay="$delay" Equalizer=0 X10="$x10"
  wine "$exe" </dev/null >"$work/app.log" 2>&1 &
  tv_app_pid=$!
  tv_w 40 "$probe" wait 30 >/dev/null || { echo "no window at $block samples"; return 1; }
  sleep 2   # the sound path settles
  local stall1 stall2
  stall1=$("$TV_PY" -c "print($secs / 3)")
  stall2=$("$TV_PY" -c "print($secs / 3 - 0.2)")
  (
    sleep "$stall1"
    tv_now >"$work/stall"
    kill -STOP "$tv_app_pid" && sleep 0.2 && kill -CONT "$tv_app_pid"
    sleep "$stall2"
    tv_now >>"$work/stall"
    kill -STOP "$tv_app_pid" && sleep 0.2 && kill -CONT "$tv_app_pid"
  ) &
  local staller=$!
  local rec="$work/room-$block.raw"
  tv_record_room "$rec"
  sleep 0.3
  tv_say "$secs"
  local i
  for i in $(seq $(((secs + 20) * 10))); do kill -0 "$tv_play_pid" 2>/dev/null || break; sleep 0.1; done
  tv_kill_var tv_play_pid
  sleep "$("$TV_PY" -c "print($block / $TV_RATE + 0.6)")"
  tv_kill_var tv_rec_pid
  wait "$staller" || true
  tv_w 30 taskkill /im tonvale.exe >/dev/null || true
  tv_kill_var tv_app_pid
  "$TV_PY" - "$TV_HERE" "$rec" "$TV_REC_START" "$block" $(cat "$work/stall") <<'PY'
import os, statistics, sys
import numpy as np
sys.path.insert(0, sys.argv[1])
import delaymeter
rec, start, block = sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
s1, s2 = (float(v) - start for v in sys.argv[5:7])   # seconds into the recording
rate = delaymeter.RATE
raw = np.fromfile(rec, dtype="<i2").astype(np.float64) / 32768.0
raw = raw[:len(raw) // 2 * 2].reshape(-1, 2)
# The delay of 0.2 s windows every 0.1 s, searched up to 3 s back, so a step of any size
# is followed; None where the output does not match the microphone.
rows = [(t, d * 1000.0 / rate if d is not None and ncc >= 0.5 else None)
        for t, d, ncc in delaymeter.track(raw[:, 0], raw[:, 1])]
said = [t for t in np.flatnonzero(np.abs(raw[:, 0]) > 1e-3)[[0, -1]] / rate]
shown = block * 1000.0 / rate
strict = os.environ.get("TONVALE_WIN_DELAY_STRICT") == "1"
# A part: clear of the stalls (2 s after one, for the capture line to settle again),
# while the microphone heard the signal, a block late.
lo_said, hi_said = said[0] + shown / 1000 + 0.3, said[1] + shown / 1000 - 0.3
def part(lo, hi):
    return [d for t, d in rows if max(lo, lo_said) < t < min(hi, hi_said)]
parts = {"before the stalls": part(0, s1 - 0.3), "between": part(s1 + 2.0, s2 - 0.3),
         "after": part(s2 + 2.0, 1e9)}
ok, medians, line = True, {}, []
for name, ds in parts.items():
    got = [d for d in ds if d is not None]
    if len(got) * 2 <= len(ds):
        line.append(f"{name}: {len(got)} of {len(ds)} windows match")
        ok = False
        continue
    m = statistics.median(got)
    medians[name] = m
    off = sum(1 for d in ds if d is None or abs(d - m) > 2.0)
    line.append(f"{name} {m - shown:.2f} ms ({off} of {len(ds)} windows off by more than 2 ms)")
    ok = ok and not (strict and name != "before the stalls" and off * 20 > len(ds))
if len(medians) == 3:
    ref = medians["before the stalls"]
    line.append(f"the stalls moved it {medians['between'] - ref:+.2f} and "
                f"{medians['after'] - ref:+.2f} ms")
    if strict:
        ok = ok and all(abs(m - ref) <= 2.0 for m in medians.values())
    else:
        # Stalls must not add up: after both, the delay lies near the lowest seen.
        ok = ok and medians["after"] - min(medians.values()) <= 15.0
print(f"{block} samples, heard - shown: " + "; ".join(line))
sys.exit(0 if ok else 1)
PY
}

for s in "${settings[@]}"; do
  delay=${s%%:*}; x10=${s#*:}
  if measure "$delay" "$x10"; then
    echo "ok: stalls do not add to the heard delay"
  else
    echo "measuring once more"
    if measure "$delay" "$x10"; then
      echo "ok: stalls do not add to the heard delay (second run)"
    else
      echo "FAIL: the heard delay did not hold"
      failures=$((failures + 1))
    fi
  fi
done
exit $((failures != 0))
