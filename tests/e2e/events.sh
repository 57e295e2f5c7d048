#!/usr/bin/env bash
# End-to-end test of the Linux program through what a desktop does to it: the real
# `tonvale` from the build in $1 runs on a private X display and a private sound server
# (harness.sh) while noise is said into the microphone the whole time, and one after the
# other the speaker is suspended and resumed, then the microphone (a server that keeps a
# device in use running, as PipeWire does, is said to have done so), the speaker is
# unplugged and plugged in again (its module unloaded for 3 s, then made again under its
# name and made the default), then the microphone (on the program's own PipeWire node the
# only source gone: the error panel must show meanwhile), the playback stream is moved to another
# device, and the program is held (SIGSTOP) for 300 ms and for 1 s. After each, the heard
# delay must be back to what it was before (the shown delay + the floor, within 1 ms) with
# sound within 1 s of the device running again (or being back). While the speaker is
# suspended, what waits to be played must stay bounded (and the memory is reported). Last
# the sound server is killed and started again: the
# oscilloscope's error panel must come and go without a message box, and the sound must be
# back at the same delay within 3 s of the server's return.
#
#   tests/e2e/events.sh <build dir> [suspend seconds, default 6]
#
# Prints, per event, the delay before and after and the time to recover, and the memory
# over the speaker's suspension. TONVALE_E2E_DISPLAYS lists the X displays to try;
# TONVALE_E2E_KEEP=<folder> keeps the recording and the events' times there.
set -uo pipefail
# shellcheck source=harness.sh
source "$(cd "$(dirname "$0")" && pwd)/harness.sh"
tv_script_begin "${1:?usage: events.sh <build dir> [suspend seconds]}"
hold=${2:-6}
gone=3   # seconds a device stays unplugged
tv_start_display || exit 1
# TV_SERVER=pipewire runs the same events on a private PipeWire with the program's own node
# (TONVALE_AUDIO=pipewire, the default there) or its libpulse path (TONVALE_AUDIO=pulse).
TV_SERVER=${TV_SERVER:-pulse}
# On PipeWire the devices are joined by links, not loopback streams that move by a cycle
# when a device is suspended (harness.sh).
[ "$TV_SERVER" = pipewire ] && export TV_PW_ROOM=${TV_PW_ROOM:-links}
"tv_start_$TV_SERVER" || exit 1
echo "display $DISPLAY, sound server $TV_SERVER"

if [ "$TV_SERVER" = pipewire ]; then export TONVALE_AUDIO=${TONVALE_AUDIO:-pipewire}
else export TONVALE_AUDIO=pulse; fi
block=1000   # the default delay
tv_write_settings "Volume=65535" "Delay=100" "X10=0"
export TONVALE_PULSE_STATS="$work/program.txt"
tv_start_app "$prog"
wid=$(tv_app_window 20) || { fail "no window appeared"; exit 1; }
X=0 Y=0
eval "$(timeout 5 xdotool getwindowgeometry --shell "$wid")"   # X Y WIDTH HEIGHT
sleep 2

# --- suspend, move, stall: one recording through all of them
TV_EVENTS="$work/events.txt"
: >"$TV_EVENTS"
talk=$((4 * hold + 2 * gone + 42))
tv_record_room "$work/room.raw"
rec_start=$TV_REC_START
sleep 0.3
tv_say "$talk"
sleep 3

# The speaker suspended: memory is sampled while it is, from a second in.
( sleep 1; for _ in $(seq $((hold * 2))); do tv_rss_kb "$tv_app_pid"; sleep 0.5; done ) >"$work/rss.txt" &
rss_pid=$!
tv_event_suspend sink speaker "$hold"
wait "$rss_pid"
sleep 3
tv_event_suspend source microphone "$hold"
sleep 3
# Unplugged and plugged in again: meanwhile the server moves the streams elsewhere (or the
# node follows the new default), a stretch not judged.
tv_event_unplug sink speaker "$gone" || fail "unplugging and replugging the speaker"
sleep 3
# On the linked room the harness makes the fallback, the room's monitor, the chosen default
# meanwhile (see tv_event_unplug): a monitor the user chose, which the program's own node
# records, so no error panel shows. (A monitor the session manager only fell back on is not
# taken, and a side left with no device is told as a loss: the backend's live tests.)
shot_pid=""
if [ "$TONVALE_AUDIO" = pipewire ]; then
  ( sleep $((gone - 1)); timeout 20 import -window root -depth 8 "ppm:$work/nomic.ppm" ) &
  shot_pid=$!
fi
tv_event_unplug source microphone "$gone" || fail "unplugging and replugging the microphone"
if [ -n "$shot_pid" ]; then
  wait "$shot_pid"
  if "$TV_PY" "$TV_HERE/screencheck.py" error-panel --absent --shot "$work/nomic.ppm" --origin "$X,$Y"; then
    pass "with the room's monitor chosen as the microphone the oscilloscope shows no error panel"
  else
    fail "an error panel while the room's monitor was the chosen microphone"
  fi
fi
sleep 3
tv_event_move speaker2 || fail "moving the playback stream"
sleep 3
tv_event_stall 300
sleep 3
tv_event_stall 1000
sleep 3
tv_kill_var tv_play_pid
sleep 0.5
tv_kill_var tv_rec_pid

echo "--- heard delay through the events"
if [ -n "${TONVALE_E2E_KEEP:-}" ]; then
  cp "$work/room.raw" "$TV_EVENTS" "$TONVALE_E2E_KEEP/"
  echo "$rec_start" >"$TONVALE_E2E_KEEP/room.start"   # the recording's first sample, steady clock
fi
if "$TV_PY" "$TV_HERE/delaymeter.py" events --recording "$work/room.raw" --block "$block" \
     --start "$rec_start" --events "$TV_EVENTS" --out "$work/events.json"; then
  pass "after every event the heard delay is back within its limit, with sound"
else
  fail "heard delay after the events"
fi

read -r rss_first rss_last rss_max < <(awk 'NR == 1 {f = $1} {l = $1; if ($1 > m) m = $1} END {print f, l, m}' "$work/rss.txt")
echo "memory while the speaker was suspended ${hold} s: ${rss_first} kB after 1 s, ${rss_last} kB at the end, at most ${rss_max} kB"
# Unbounded, the backlog grew by 61 kB a second at this block length; the process's memory
# also takes a step of a few hundred kB now and then, so the backlog itself is judged below.
if [ -n "$rss_first" ] && [ $((rss_max - rss_first)) -lt $((1024 + hold * 20)) ]; then
  pass "the program's memory stays within 1 MB while the speaker is suspended"
else
  fail "memory grew from $rss_first to $rss_max kB while the speaker was suspended"
fi

# --- the sound server killed and started again
echo "--- the sound server killed and started again"
tv_kill_var tv_rec_pid
tv_kill_server
sleep 1.5
timeout 20 import -window root -depth 8 "ppm:$work/lost.ppm"
if "$TV_PY" "$TV_HERE/screencheck.py" error-panel --shot "$work/lost.ppm" --origin "$X,$Y"; then
  pass "the oscilloscope shows the error panel while the server is gone"
else
  fail "no error panel while the server is gone"
fi
"tv_start_$TV_SERVER" || { fail "the sound server did not come back"; exit 1; }
back=$(tv_now)
tv_wait_app_stream 5 >"$work/stream.txt" &
stream_pid=$!
tv_say 9
tv_record_room "$work/room2.raw"
rec_start=$TV_REC_START
wait "$stream_pid"
if [ -s "$work/stream.txt" ]; then
  echo "the program's playback stream was back $(cat "$work/stream.txt") s after the server answered"
else
  fail "the program did not open its streams again within 5 s of the server's return"
fi
echo "(the fresh server's first capture reached a recorder $(awk "BEGIN{printf \"%.2f\", $rec_start - $back}") s after it answered)"
sleep 8
tv_kill_var tv_play_pid
tv_kill_var tv_rec_pid
[ -n "${TONVALE_E2E_KEEP:-}" ] && cp "$work/room2.raw" "$TONVALE_E2E_KEEP/"
# The reference delay is the one measured before the server went.
ref=$("$TV_PY" -c 'import json, sys; print(json.load(open(sys.argv[1])).get("reference_ms", 0))' "$work/events.json")
if "$TV_PY" "$TV_HERE/delaymeter.py" restarted --recording "$work/room2.raw" --block "$block" \
     --start "$rec_start" --back "$back" --reference-ms "$ref" --limit 3; then
  pass "after the server's return the sound is back at the same delay within 3 s"
else
  fail "sound after the server's return"
fi
timeout 20 import -window root -depth 8 "ppm:$work/back.ppm"
if "$TV_PY" "$TV_HERE/screencheck.py" error-panel --absent --shot "$work/back.ppm" --origin "$X,$Y"; then
  pass "the error panel is gone"
else
  fail "the error panel is still shown"
fi
boxes=$(xdotool search --onlyvisible --pid "$tv_app_pid" 2>/dev/null | wc -l)
if [ "$boxes" = 1 ]; then pass "no message box was opened"; else fail "$boxes windows of the program"; fi

timeout 5 xdotool mousemove $((X + 381 + 21)) $((Y + 4 + 9))
sleep 0.3
timeout 5 xdotool click 1
tv_wait_app 20
if [ "$tv_app_rc" = 0 ]; then pass "the close button ends the program with exit code 0"
else fail "exit code $tv_app_rc after the close button's click"; fi
grep -E "^dropped" "$TONVALE_PULSE_STATS" | head -n 1
[ -n "${TONVALE_E2E_KEEP:-}" ] && cp "$TONVALE_PULSE_STATS" "$TONVALE_E2E_KEEP/"
# What waited to be played at most, the same rule for both backends: two blocks and half a
# second, and the block just written.
most=$(sed -n 's/.* most waiting \([0-9]*\);.*/\1/p' "$TONVALE_PULSE_STATS" | head -n 1)
if [ -n "$most" ] && [ "$most" -le $((3 * block + TV_RATE / 2)) ]; then
  pass "the blocks waiting to be played stayed within their bound ($most samples at most)"
else
  fail "the blocks waiting to be played were not bounded (${most:-?} samples at most)"
fi

echo
if [ "$failures" -ne 0 ]; then echo "event test: $failures failed"; exit 1; fi
echo "event test passed"
