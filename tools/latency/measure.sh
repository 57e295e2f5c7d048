#!/usr/bin/env bash
# Measures the PulseAudio backend's heard delay with the engine-like loop on a private
# sound server: a null sink whose left channel feeds a virtual microphone and whose right
# channel takes a virtual speaker, so one recording of its monitor holds what was said and
# what was heard on one clock. Prints one line per block length: the delay, its excess over
# the block length, its spread across one-second windows, and the dropouts.
#
#   tools/latency/measure.sh <tonvale-pulse-loop> [seconds] [block lengths...]
set -euo pipefail
loop=$(realpath "$1"); shift
dur=${1:-12}; shift || true
blocks=("${@:-64 1000 8800}")
[ $# -eq 0 ] && blocks=(64 1000 8800)
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-/usr/bin/python3}   # the system interpreter, which has numpy
run=$(mktemp -d)
pulse_pid=""
loop_pid=""
cleanup() {
  [ -n "$loop_pid" ] && kill "$loop_pid" 2>/dev/null || true
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

cat > "$run/server.pa" <<PA
load-module module-native-protocol-unix socket=$run/native auth-anonymous=1
load-module module-null-sink sink_name=room format=s16le rate=22050 channels=2 channel_map=front-left,front-right
load-module module-remap-sink sink_name=speaker master=room format=s16le rate=22050 channels=1 channel_map=mono master_channel_map=front-right remix=no
load-module module-remap-sink sink_name=voice master=room format=s16le rate=22050 channels=1 channel_map=mono master_channel_map=front-left remix=no
load-module module-remap-source source_name=microphone master=room.monitor format=s16le rate=22050 channels=1 channel_map=mono master_channel_map=front-left remix=no
set-default-sink speaker
set-default-source microphone
PA
cat > "$run/daemon.conf" <<CONF
default-sample-rate = 22050
default-sample-channels = 1
flat-volumes = no
high-priority = yes
realtime-scheduling = yes
realtime-priority = 9
CONF
echo "autospawn = no" > "$run/client.conf"
export PULSE_SERVER=unix:$run/native PULSE_CLIENTCONFIG=$run/client.conf
PULSE_RUNTIME_PATH=$run PULSE_STATE_PATH=$run PULSE_CONFIG=$run/daemon.conf \
  pulseaudio -n -F "$run/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --log-target=file:"$run/pulse.log" </dev/null >/dev/null 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null

for n in "${blocks[@]}"; do
  "$loop" "$n" >"$run/loop.out" 2>&1 &
  loop_pid=$!
  sleep 2
  "$python" "$here/delay.py" play-record --dur "$dur" --block "$n" --voice voice --monitor room.monitor \
    --workdir "$run"
  kill "$loop_pid"; wait "$loop_pid" 2>/dev/null || true; loop_pid=""
  sed 's/^/    backend: /' "$run/loop.out"
done
