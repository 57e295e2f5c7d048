#!/usr/bin/env bash
# Measures how often the Linux program presents its window and how much processor time it
# takes while sound flows at the shortest delay (one block every 4.5 ms): the presents must
# stay at or below the display's refresh rate however many blocks arrive.
# Usage: measure-presents.sh <build dir> [seconds]. Needs Xvfb and pulseaudio; starts its
# its own X display (on a free number) and a private sound server, and stops them by their
# PIDs.
set -euo pipefail
build=$(realpath "${1:?usage: $0 <build dir> [seconds]}")
seconds=${2:-5}
exe=$build/src/backends/sdl/tonvale
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

cc -shared -fPIC -o "$work/counter.so" "$here/present_counter.c" -ldl
# The server picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "no X display could be started" >&2; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$work/display")
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/Brenix Laboratories"
printf 'Delay=10\nX10=0\n' >"$XDG_CONFIG_HOME/Brenix Laboratories/Murello.conf"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=speaker" \
  --load="module-null-sink sink_name=voice" \
  --load="module-remap-source master=voice.monitor source_name=microphone" >"$work/pulse.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink speaker
pactl set-default-source microphone

LD_PRELOAD=$work/counter.so "$exe" 2>"$work/program.log" & program=$!
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
kill -TERM "$program"
wait "$program" || true
hz=$(getconf CLK_TCK)
echo "processor: $(( (after - before) * 100 / (hz * seconds) ))% of one core over $seconds s"
grep presents "$work/program.log"
