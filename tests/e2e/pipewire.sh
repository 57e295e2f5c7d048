#!/usr/bin/env bash
# End-to-end test of the Linux program's sound on PipeWire: the real `tonvale` from the build
# in $1 runs on a private X display and a private PipeWire (with WirePlumber and
# pipewire-pulse, on a private D-Bus session bus) whose microphone and speaker share one
# clock, the same topology as the PulseAudio test (harness.sh). The graph runs at 48 kHz,
# as on a desktop.
#
# - Native (the program's own PipeWire node): at 70, 1000, 2500 (ten-fold range) and 8800
#   samples the heard delay must be the shown delay plus one floor, the same at every
#   setting within 1 ms and under 9 ms, every 1 s window within 1 ms of it (within one
#   graph cycle unless strict: where the graph really lost a cycle of a late node, the
#   sound then in flight comes a cycle late until it has been played; the spread is
#   printed either way). Dropouts are told apart by cause as in run.sh (the node logs the
#   cycles the graph ran late or without it as the server's) and printed; with
#   TONVALE_E2E_STRICT=1 those of the program fail the test. Not by default: the graph's other nodes (the topology's
#   loopbacks) drop cycles on a loaded machine without the program seeing it, so such
#   dropouts cannot be told from the program's.
# - Through libpulse on pipewire-pulse, at 70 and 1000 samples: one floor, the same at both
#   within 1 ms, whichever order that server runs the record and the playback stream in
#   within a graph cycle. Its level (that server's own queues) and the windows' spread are
#   printed, not judged: the path through that server is not one for short delays.
# - With the graph at the program's rate (22050 Hz) the native path converts nothing: most
#   10 ms blocks outside dropouts must be the input exactly (a conversion anywhere, even a
#   scale off by one step, leaves hardly any).
# - The floor the program states at start is the one heard, within 0.15 ms, at both rates.
# For reference, unjudged: PipeWire's own pw-loopback asked for the program's 2.67 ms.
#
#   tests/e2e/pipewire.sh <build dir> [signal seconds per setting, default 8]
#
# TONVALE_E2E_KEEP=<folder> keeps each setting's recording (room-<label>.raw), result and the
# program's stats there, for measuring again offline. TONVALE_E2E_DISPLAYS lists the X
# display numbers to try. Every process it starts is
# stopped by its PID.
set -uo pipefail
# shellcheck source=harness.sh
source "$(cd "$(dirname "$0")" && pwd)/harness.sh"
tv_script_begin "${1:?usage: pipewire.sh <build dir> [seconds]}"
secs=${2:-8}
export TONVALE_E2E_STRICT=${TONVALE_E2E_STRICT:-0}
loopback_pid=""
trap 'tv_kill_var loopback_pid; tv_script_end' EXIT

# measure <label> <Delay> <X10>: one start of the program with that setting, measured; a
# setting with dropouts is measured once more and the second run judged (see run.sh).
measure() {
  local label=$1 delay=$2 x10=$3
  local block=$((delay * (x10 == 1 ? 100 : 10)))
  tv_write_settings "Volume=65535" "Delay=$delay" "Equalizer=0" "X10=$x10"
  export TONVALE_PULSE_STATS="$work/program-$label.txt"
  rm -f "$TONVALE_PULSE_STATS"
  tv_start_app "$prog"
  if ! tv_app_window 20 >/dev/null; then
    fail "$label: no window appeared"
    tv_kill_var tv_app_pid
    return
  fi
  sleep 1
  tv_measure "$block" "$secs" "$work/result-$label.json" >/dev/null || fail "$label: measuring"
  if "$TV_PY" -c 'import json, sys; sys.exit(json.load(open(sys.argv[1])).get("dropouts", 0) == 0)' \
      "$work/result-$label.json" 2>/dev/null; then
    mv "$work/result-$label.json" "$work/first-$label.json"
    tv_measure "$block" "$secs" "$work/result-$label.json" >/dev/null || fail "$label: measuring"
  fi
  tv_kill_var tv_app_pid   # SIGTERM: the program's own close request
  if [ -n "${TONVALE_E2E_KEEP:-}" ]; then
    cp "$work/room.raw" "$TONVALE_E2E_KEEP/room-$label.raw"
    cp "$work/result-$label.json" "$TONVALE_PULSE_STATS" "$TONVALE_E2E_KEEP/" 2>/dev/null
  fi
  results+=("$work/result-$label.json:$TONVALE_PULSE_STATS")
}

# stated_floor <result.json>...: the floor the start line of the last native start gave
# is the one heard, within 0.15 ms, in every one of these results.
stated_floor() {
  local stated
  stated=$(grep -h "^tonvale: sound through PipeWire (" "$work/app.log" | tail -n 1 |
    sed -n 's/.*floor about \([0-9.]*\) ms.*/\1/p')
  [ -n "$stated" ] || { echo "  no floor in the start line"; return 1; }
  "$TV_PY" - "$stated" "$@" <<'PY'
import json, sys
stated = float(sys.argv[1])
heard = [json.load(open(p))["excess_ms"] for p in sys.argv[2:]]
worst = max(abs(h - stated) for h in heard)
print(f"  stated floor {stated:.2f} ms, heard {min(heard):.2f} to {max(heard):.2f} ms")
sys.exit(0 if worst <= 0.15 else 1)
PY
}

tv_start_display || exit 1
tv_start_pipewire 48000 || exit 1
tv_start_probe "$build"
echo "display $DISPLAY, PipeWire $(pipewire --version | sed -n 's/.*libpipewire //p')"

echo "--- PipeWire's own loopback asked for the program's 2.67 ms (not judged)"
pw-loopback --latency 2.667 -c 1 -m "[ MONO ]" -C microphone -P speaker \
  </dev/null >/dev/null 2>&1 &
loopback_pid=$!
sleep 1.5
tv_measure 2205 5 "$work/loopback.json" >/dev/null
tv_kill_var loopback_pid
"$TV_PY" "$TV_HERE/delaymeter.py" summary "$work/loopback.json" || true

echo "--- native, the graph at 48 kHz"
export TONVALE_AUDIO=pipewire
results=()
for c in "7 0" "100 0" "25 1" "880 0"; do
  read -r delay x10 <<<"$c"
  measure "native-$delay-$x10" "$delay" "$x10"
done
grep -h "^tonvale: sound" "$work/app.log" | sort -u
# One graph cycle of 128 frames at 48 kHz is 2.67 ms.
tolerance=$([ "$TONVALE_E2E_STRICT" = 1 ] && echo 1 || echo 2.8)
if "$TV_PY" "$TV_HERE/delaymeter.py" judge --max-excess 9 --window-tolerance "$tolerance" \
    --probe "$TV_PROBE" "${results[@]}"; then
  pass "native: heard delay = shown delay + one floor under 9 ms, steady within $tolerance ms (strict=$TONVALE_E2E_STRICT)"
else
  fail "native: heard delay"
fi
if stated_floor "$work"/result-native-*.json; then
  pass "native: the start line's floor is the one heard"
else
  fail "native: the start line's floor"
fi

echo "--- through libpulse on pipewire-pulse"
export TONVALE_AUDIO=pulse
results=()
for c in "7 0" "100 0"; do
  read -r delay x10 <<<"$c"
  measure "pulse-$delay-$x10" "$delay" "$x10"
done
if TONVALE_E2E_STRICT=0 "$TV_PY" "$TV_HERE/delaymeter.py" judge --max-excess 1000 \
    --window-tolerance 1000 --probe "$TV_PROBE" "${results[@]}"; then
  pass "libpulse on pipewire-pulse: heard delay = shown delay + one floor"
else
  fail "libpulse on pipewire-pulse: heard delay"
fi

echo "--- native, the graph at the program's rate (22050 Hz)"
tv_stop_pipewire
tv_start_pipewire 22050 || exit 1
export TONVALE_AUDIO=pipewire
results=()
measure exact 100 0
r="$work/result-exact.json"
if "$TV_PY" "$TV_HERE/delaymeter.py" judge --max-excess 9 --probe "$TV_PROBE" "${results[@]}" &&
   "$TV_PY" - "$r" <<'PY'; then
import json, sys
r = json.load(open(sys.argv[1]))
print(f"  exact 10 ms blocks: {r['exact_blocks']} of {r['clean_blocks']} outside dropouts")
sys.exit(0 if r["clean_blocks"] > 0 and r["exact_blocks"] >= 0.5 * r["clean_blocks"] else 1)
PY
  pass "at the program's rate the sound passes bit-exact"
else
  fail "at the program's rate"
fi
if stated_floor "$r"; then
  pass "at the program's rate the start line's floor is the one heard"
else
  fail "at the program's rate: the start line's floor"
fi

echo
if [ "$failures" -ne 0 ]; then echo "PipeWire end-to-end test: $failures failed"; exit 1; fi
echo "PipeWire end-to-end test passed"
