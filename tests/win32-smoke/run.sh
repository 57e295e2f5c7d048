#!/usr/bin/env bash
# Smoke test of the Windows program under wine: tonvale.exe from the cross build in $1
# runs on a private X display (Xvfb) with a private PulseAudio whose null sinks stand in
# for the speakers and the microphone. Checked: the window appears, 428 x 186, centred,
# with the skin on screen and see-through corners; a second start ends at once with exit
# code 0; the drag moves the window; the wave devices deliver captured blocks
# (MM_WIM_DATA) and report played ones (MM_WOM_DONE); a close ends the program with exit
# code 0 and leaves the eight default settings in the registry; a copy that is killed
# does not lock the next start out; the icon and the version information are complete.
#
# Uses WINEPREFIX when it is set (prepared by scripts/windows-test.sh), a prefix of its
# own otherwise. Every process it starts is stopped by its PID on the way out.
set -euo pipefail
build=$(cd "${1:?usage: run.sh <windows build dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
exe="$build/src/backends/win32/tonvale.exe"
probe="$build/tests/win32-smoke/tonvale_smoke_probe.exe"
for f in "$exe" "$probe"; do
  [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done
# shellcheck source=wine-env.sh
source "$here/wine-env.sh"

work=$(mktemp -d)
pulse_pid=""
app_pid=""
own_prefix=""
cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$own_prefix" ] && tv_wine_stop
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
  tv_xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
w() { timeout "$1" wine "${@:2}" </dev/null 2>/dev/null | tr -d '\r'; }

# --- display ---
tv_xvfb_start "$work/xvfb.log"

# --- sound: a private PulseAudio with a speaker sink and a microphone sink ---
mkdir -p "$work/pulse"
export XDG_RUNTIME_DIR="$work/pulse"
pulseaudio -D --exit-idle-time=-1 -n --log-target="file:$work/pulse.log" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
  --load="module-null-sink sink_name=out" \
  --load="module-null-sink sink_name=mic" 2>/dev/null
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 50); do [ -s "$work/pulse/pulse/pid" ] && break; sleep 0.1; done
pulse_pid=$(cat "$work/pulse/pulse/pid")
timeout 10 pactl set-default-sink out
timeout 10 pactl set-default-source mic.monitor
export PULSE_LATENCY_MSEC=30

# --- wine ---
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=1
  tv_wine_prepare "$work"
else
  tv_wine_restart
fi
key='HKLM\Software\Brenix Laboratories\Murello'
w 30 reg delete "$key" /f >/dev/null || true
# An ordinary screen first; the high-DPI part at the end sets its own.
w 30 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
notice_log="$work/notices.txt"
export TONVALE_NOTICE_LOG
TONVALE_NOTICE_LOG=$(timeout 10 winepath -w "$notice_log" 2>/dev/null | tr -d '\r')
win_exe=$(timeout 10 winepath -w "$exe" 2>/dev/null | tr -d '\r')

# Started without `timeout` in between, so that $app_pid is the program's own process
# (wine execs its loader) and a kill reaches it; wait_app bounds the wait instead.
start_app() {
  wine "$exe" </dev/null >/dev/null 2>&1 &
  app_pid=$!
}
# Waits for the program started by start_app to end; its exit code in $app_rc.
wait_app() {
  app_rc=0
  local waited=0
  while kill -0 "$app_pid" 2>/dev/null && [ $waited -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid"; app_rc=124
  fi
  wait "$app_pid" || app_rc=$?
  app_pid=""
}

echo "--- resources"
if w 30 "$probe" resources "$win_exe"; then
  pass "icon with 16, 24, 32, 48 and 256 px images; complete version information"
else
  fail "resources"
fi

echo "--- first start"
start_app
if w 40 "$probe" wait 30; then pass "the window appears"; else fail "no window"; fi
sleep 2   # let the capture run: blocks arrive and are played
if w 40 "$probe" check "$win_exe"; then
  pass "428 x 186, centred, skin on screen, corners see-through, task-bar title"
else
  fail "window check"
fi

echo "--- second start"
t0=$(date +%s)
second_rc=0
timeout 30 wine "$exe" </dev/null >/dev/null 2>&1 || second_rc=$?
t1=$(date +%s)
count=$(w 20 "$probe" count)
if [ "$second_rc" = 0 ] && [ $((t1 - t0)) -lt 15 ] && [ "$count" = 1 ]; then
  pass "a second start ends at once with exit code 0, one window"
else
  fail "second start: exit code $second_rc after $((t1 - t0)) s, $count windows"
fi

echo "--- drag"
if w 40 "$probe" drag; then pass "the drag moves the window"; else fail "drag"; fi

echo "--- close"
w 30 taskkill /im tonvale.exe >/dev/null || true   # WM_CLOSE, as the task bar's close
wait_app
if [ "$app_rc" = 0 ]; then pass "closed with exit code 0"; else fail "exit code $app_rc after the close"; fi

reg=$(w 30 reg query "$key" || true)
expected="Volume=0xc80 Delay=0x64 Equalizer=0x0 Equalizer1k=0x28 Equalizer2k=0x28 Equalizer3k=0x28 Equalizer4k=0x28 X10=0x0"
missing=""
for pair in $expected; do
  name=${pair%%=*}; value=${pair#*=}
  echo "$reg" | grep -Eq "^ +$name +REG_DWORD +$value\$" || missing="$missing $name"
done
if [ -z "$missing" ]; then pass "the registry holds the eight defaults"; else fail "registry values wrong or missing:$missing"; echo "$reg"; fi

wim=$(sed -n 's/^MM_WIM_DATA \([0-9]*\).*/\1/p' "$notice_log" 2>/dev/null || true)
wom=$(sed -n 's/^MM_WOM_DONE \([0-9]*\).*/\1/p' "$notice_log" 2>/dev/null || true)
if [ "${wim:-0}" -gt 0 ] && [ "${wom:-0}" -gt 0 ]; then
  pass "captured blocks arrived ($wim MM_WIM_DATA) and were played ($wom MM_WOM_DONE)"
else
  fail "wave notices: MM_WIM_DATA ${wim:-none}, MM_WOM_DONE ${wom:-none}"
fi

echo "--- a killed copy does not lock the next start out"
start_app
w 40 "$probe" wait 30 >/dev/null || true
kill -KILL "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
sleep 1
start_app
if w 40 "$probe" wait 30 >/dev/null; then pass "the next start shows its window"; else fail "locked out by the killed copy"; fi
w 30 taskkill /im tonvale.exe >/dev/null || true
wait_app
[ "$app_rc" = 0 ] || fail "exit code $app_rc after the close"

echo "--- a high-DPI screen (192 dpi)"
w 30 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null
w 30 reg delete "$key" /f >/dev/null || true
start_app
w 40 "$probe" wait 30 >/dev/null || true
if w 40 "$probe" check "$win_exe" 2; then
  pass "856 x 372, centred, every pixel of the skin a 2 x 2 block, corners see-through"
else
  fail "window at 2x"
fi
if w 40 "$probe" closehover 2; then pass "the close button lights under the pointer at 2x"; else fail "hover at 2x"; fi
w 20 "$probe" click 380 39 2 >/dev/null   # the ten-fold toggle
w 20 "$probe" click 402 13 2 >/dev/null   # the close button
wait_app
if [ "$app_rc" = 0 ] && w 30 reg query "$key" /v X10 | grep -Eq "X10 +REG_DWORD +0x1\$"; then
  pass "clicks at 2x coordinates reach the ten-fold toggle and the close button"
else
  fail "clicks at 2x: exit code $app_rc, X10 $(w 30 reg query "$key" /v X10 | grep X10)"
fi
w 30 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null

echo
if [ $failures -ne 0 ]; then
  echo "Windows smoke test: $failures check(s) failed."
  exit 1
fi
echo "Windows smoke test passed."
