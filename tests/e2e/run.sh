#!/usr/bin/env bash
# End-to-end test of the Linux program: the real `tonvale` from the build in $1 runs on a
# private X display (Xvfb with openbox) and a private sound server whose microphone and
# speaker share one clock (see harness.sh). For a few delay settings in both ranges it is
# started with a settings file, a noise signal is played into the microphone and the room
# recorded: the heard delay must be the shown delay (block length / 22050 s) plus one small
# floor, the same for every setting within 1 ms and under 15 ms, every 1 s window within
# 1 ms of it, and no dropouts. On the first start a screenshot is checked at the window's
# places (see-through corners, skin, oscilloscope, thumbs, toggles), a second start must end
# at once with exit code 0 and no window of its own, and the close button's hover picture is
# checked. Every start is ended by a click on the close button, and the settings file must
# then hold the eight values, the ones we wrote kept.
#
#   tests/e2e/run.sh <build dir> [signal seconds per setting, default 8]
#
# TONVALE_E2E_KEEP=<folder> keeps a failed screenshot there; TONVALE_E2E_DISPLAYS lists the
# X display numbers to try (default 61 to 65).
#
# Dropouts are told apart by their cause: the program logs the moments its sound path was
# held up (TONVALE_PULSE_STATS), and a dropout is the sound server's when only the server's
# moments lie next to it in time (it found the playback queue empty, or sent no capture data
# for longer than the queue covers), and the machine's when a probe thread at normal
# priority (tools/latency/stall_probe.cpp) was held up at that moment too. A dropout near
# the program's own lateness alone, or near nothing logged, fails the test; the others are
# reported. A setting with dropouts is measured once more and the second run judged, so
# that one scheduling blip of a shared machine does not decide, while a fault that comes
# back does. TONVALE_E2E_STRICT=0 reports the program's dropouts too without failing.
#
# Every process it starts is stopped by its PID, also when a step fails or hangs.
set -uo pipefail
# shellcheck source=harness.sh
source "$(cd "$(dirname "$0")" && pwd)/harness.sh"
tv_script_begin "${1:?usage: run.sh <build dir> [seconds]}"
secs=${2:-8}
tv_start_display || exit 1
tv_start_pulse || exit 1
export TONVALE_AUDIO=pulse   # tests/e2e/pipewire.sh tests the PipeWire path
tv_start_probe "$build"
echo "display $DISPLAY, sound server $PULSE_SERVER"

# For reference only, not judged: the meter on the sound server's own loopback (100 ms, run
# at the server's priority). Dropouts here mean the machine is too busy for a clean figure.
echo "--- the meter on the sound server's own 100 ms loopback (not judged)"
if mod=$(timeout 10 pactl load-module module-loopback source=microphone sink=speaker latency_msec=100 adjust_time=0); then
  sleep 1
  tv_measure 2205 5 "$work/loopback.json" >/dev/null
  timeout 10 pactl unload-module "$mod"
  "$TV_PY" "$TV_HERE/delaymeter.py" summary "$work/loopback.json" || true
fi

# Delay position, ten-fold range, and the block length that gives: both ranges, the smallest
# block a start allows (70 samples) and a long one.
# "full": all eight values written, none at its default; "partial": the equalizer's five
# values left out, so the close must add them with their defaults.
cases=("100 0 1000 full" "7 0 70 full" "25 1 2500 partial" "880 0 8800 full")
volume=65535           # full level; any value must come back from the close unchanged
results=()

first=1
for c in "${cases[@]}"; do
  read -r delay x10 block file <<<"$c"
  echo "--- Delay=$delay X10=$x10: $block samples, $(awk "BEGIN{printf \"%.2f\", $block*1000/22050}") ms shown"
  if [ "$file" = full ]; then
    bands=(10 30 50 70)
    tv_write_settings "Volume=$volume" "Delay=$delay" "Equalizer=0" "Equalizer1k=${bands[0]}" \
      "Equalizer2k=${bands[1]}" "Equalizer3k=${bands[2]}" "Equalizer4k=${bands[3]}" "X10=$x10"
  else
    bands=(40 40 40 40)
    tv_write_settings "Volume=$volume" "Delay=$delay" "X10=$x10"
  fi
  export TONVALE_PULSE_STATS="$work/program-$block.txt"
  rm -f "$TONVALE_PULSE_STATS"
  tv_start_app "$prog"
  if ! wid=$(tv_app_window 20); then
    fail "no window appeared (Delay=$delay X10=$x10)"
    tv_kill_var tv_app_pid
    continue
  fi
  X=0 Y=0 WIDTH=0 HEIGHT=0
  eval "$(timeout 5 xdotool getwindowgeometry --shell "$wid")"   # X Y WIDTH HEIGHT
  # Let the first blocks arrive: the picture then shows the trace of a silent block.
  sleep "$(awk "BEGIN{print 1.5 + 2 * $block / 22050}")"

  if [ $first = 1 ]; then
    read -r sw sh < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
    if [ "$WIDTH" = 428 ] && [ "$HEIGHT" = 186 ] && [ "$X" = $(((sw - 428) / 2)) ] &&
       [ "$Y" = $(((sh - 186) / 2)) ]; then
      pass "the window is 428 x 186 and centred on the ${sw} x ${sh} screen"
    else
      fail "window geometry ${WIDTH}x${HEIGHT} at $X,$Y on a ${sw} x ${sh} screen"
    fi
    # The sound server can hold the first captured block back for a couple of seconds after
    # a start; until it arrives the picture has no trace. Look again for a few seconds.
    shot_ok=0
    for attempt in 1 2 3 4 5 6; do
      timeout 20 import -window root -depth 8 "ppm:$work/screen.ppm"
      if checks=$("$TV_PY" "$TV_HERE/screencheck.py" window --shot "$work/screen.ppm" --origin "$X,$Y" \
           --root "$TV_ROOT_RGB" --delay "$delay" --x10 "$x10" --equalizer 0 --volume "$volume" \
           --bands "$(IFS=,; echo "${bands[*]}")" --silent-trace); then
        echo "$checks"; shot_ok=1; break
      fi
      if [ "$attempt" = 6 ]; then
        echo "$checks"
      else
        # Only the last look is judged; an earlier one shows what was not there yet.
        echo "$checks" | sed -n 's/^FAIL: /(not yet) /p'
        echo "(screenshot $attempt did not match; looking again in 1 s)"
        sleep 1
      fi
    done
    if [ $shot_ok = 1 ]; then
      pass "the screenshot shows the window's places and colours"
    else
      fail "screenshot checks"
      [ -n "${TONVALE_E2E_KEEP:-}" ] && cp "$work/screen.ppm" "$TONVALE_E2E_KEEP/"
    fi

    t0=$(date +%s%N)
    second_rc=0
    timeout 20 "$prog" </dev/null >>"$work/app.log" 2>&1 || second_rc=$?
    ms=$((($(date +%s%N) - t0) / 1000000))
    windows=$(xdotool search --onlyvisible --name "Brenix Murello" 2>/dev/null | wc -l)
    if [ "$second_rc" = 0 ] && [ "$ms" -lt 3000 ] && [ "$windows" = 1 ] && kill -0 "$tv_app_pid"; then
      pass "a second start ends at once (${ms} ms) with exit code 0; the first copy runs on, one window"
    else
      fail "second start: exit code $second_rc after ${ms} ms, $windows windows"
    fi
  fi

  tv_measure "$block" "$secs" "$work/result-$block.json" >/dev/null || fail "measuring Delay=$delay X10=$x10"
  # A dropout on a small shared machine can be one scheduling blip: such a setting is
  # measured once more, and that second run is judged (the first is reported).
  if "$TV_PY" -c 'import json, sys; sys.exit(json.load(open(sys.argv[1])).get("dropouts", 0) == 0)' \
      "$work/result-$block.json" 2>/dev/null; then
    echo "(dropouts in this run; measuring once more)"
    mv "$work/result-$block.json" "$work/first-$block.json"
    tv_measure "$block" "$secs" "$work/result-$block.json" >/dev/null || fail "measuring Delay=$delay X10=$x10"
  fi
  results+=("$work/result-$block.json:$work/program-$block.txt")

  timeout 5 xdotool mousemove $((X + 381 + 21)) $((Y + 4 + 9))
  sleep 0.5
  if [ $first = 1 ]; then
    timeout 20 import -window root -depth 8 "ppm:$work/hover.ppm"
    "$TV_PY" "$TV_HERE/screencheck.py" close-hover --shot "$work/hover.ppm" --origin "$X,$Y" ||
      fail "close button under the pointer"
  fi
  timeout 5 xdotool click 1
  tv_wait_app 20
  if [ "$tv_app_rc" = 0 ]; then pass "the close button ends the program with exit code 0"
  else fail "exit code $tv_app_rc after the close button's click"; fi

  want="Volume=$volume Delay=$delay Equalizer=0 Equalizer1k=${bands[0]} Equalizer2k=${bands[1]} \
Equalizer3k=${bands[2]} Equalizer4k=${bands[3]} X10=$x10"
  wrong=""
  for pair in $want; do
    [ "$(tv_setting "${pair%%=*}")" = "${pair#*=}" ] || wrong="$wrong ${pair%%=*}=$(tv_setting "${pair%%=*}")"
  done
  if [ -z "$wrong" ]; then pass "the settings file holds the eight values ($file file at the start)"
  else fail "settings after the close:$wrong"; cat "$TV_SETTINGS"; fi
  first=0
done

# The delay verdict over all settings.
echo "--- heard delay"
if "$TV_PY" "$TV_HERE/delaymeter.py" judge --max-excess 15 --probe "$TV_PROBE" "${results[@]}"; then
  pass "heard delay = shown delay + one floor, steady${TONVALE_E2E_STRICT:+ (strict=$TONVALE_E2E_STRICT)}"
else
  fail "heard delay"
fi

echo
if [ "$failures" -ne 0 ]; then echo "end-to-end test: $failures failed"; exit 1; fi
echo "end-to-end test passed"
