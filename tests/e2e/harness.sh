# Shared pieces of the end-to-end test (tests/e2e/run.sh) and the latency bench
# (scripts/latency-bench.sh): a private X display with a window manager, a private sound
# server whose virtual microphone and speaker share one clock, the program started with a
# settings file of our choosing, and a measurement of its heard delay.
#
# Sound topology: one stereo null sink "room" at 22050 Hz. The sink "voice" writes its left
# channel and the default source "microphone" reads it back; the default sink "speaker"
# writes its right channel, and so does "speaker2", where a stream can be moved. Recording room.monitor therefore gives what the microphone heard
# (left) and what the program played (right) sample-aligned on one clock, so the lag of right
# behind left is the delay a listener hears, whenever the recorder or the player started.
#
# Every process is started here by PID and stopped by that PID (tv_stop_all, meant for a
# trap). Source this file; call tv_setup <work dir> first.
# shellcheck shell=bash

TV_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TV_PY=${PYTHON:-/usr/bin/python3}   # the system interpreter, which has numpy
TV_RATE=22050
TV_ROOT_COLOUR="#12d4a6"             # what the see-through corners must show
TV_ROOT_RGB="18,212,166"

tv_xvfb_pid=""
tv_wm_pid=""
tv_pulse_pid=""
tv_app_pid=""
tv_rec_pid=""
tv_play_pid=""
tv_probe_pid=""
tv_dbus_pid=""
tv_pw_pid=""
tv_wp_pid=""
tv_pwpulse_pid=""

# tv_setup <work dir>: the folders and the environment every process started here gets.
tv_setup() {
  TV_WORK=$1
  mkdir -p "$TV_WORK/config" "$TV_WORK/runtime" "$TV_WORK/pulse"
  chmod 700 "$TV_WORK/runtime"
  export XDG_CONFIG_HOME="$TV_WORK/config"
  export XDG_RUNTIME_DIR="$TV_WORK/runtime"
  TV_SETTINGS="$XDG_CONFIG_HOME/Brenix Laboratories/Murello.conf"
}

# tv_script_begin <build dir>: what a test script starts with: the program of that build
# ($build, $prog), a work folder ($work, the environment of tv_setup), pass/fail counting
# ($failures), and at exit every process stopped, the program's output shown when
# something failed, the folder removed.
tv_script_begin() {
  build=$(cd "$1" && pwd) || exit 1
  prog="$build/src/backends/sdl/tonvale"
  [ -x "$prog" ] || { echo "missing $prog" >&2; exit 1; }
  work=$(mktemp -d)
  failures=0
  trap tv_script_end EXIT
  trap 'echo "interrupted" >&2; exit 130' INT TERM
  tv_setup "$work"
}
tv_script_end() {
  tv_stop_all
  if [ "$failures" -ne 0 ] && [ -s "$work/app.log" ]; then
    echo "--- the program's output:"; tail -n 40 "$work/app.log"
  fi
  rm -rf "$work"
}
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Kills the process whose PID is in the named variable, politely first, and empties it.
tv_kill_var() {
  local name=$1 pid=${!1}
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    local i
    for i in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null || true
  printf -v "$name" '%s' ""
}

tv_stop_all() {
  tv_kill_var tv_probe_pid
  tv_kill_var tv_play_pid
  tv_kill_var tv_rec_pid
  tv_kill_var tv_app_pid
  tv_kill_var tv_pulse_pid
  tv_stop_pipewire
  tv_kill_var tv_wm_pid
  tv_kill_var tv_xvfb_pid
}

# --- display ----------------------------------------------------------------------------
# tv_start_display: Xvfb on the first free display of TONVALE_E2E_DISPLAYS (default 61-65),
# the root painted TV_ROOT_COLOUR, and openbox managing it.
tv_start_display() {
  local n
  # -noreset: the server would otherwise reset whenever its last client leaves, and forget
  # the root's colour.
  for n in ${TONVALE_E2E_DISPLAYS:-61 62 63 64 65}; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset -wr >"$TV_WORK/xvfb.log" 2>&1 &
    tv_xvfb_pid=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 100); do
      timeout 5 xdpyinfo >/dev/null 2>&1 && break
      kill -0 "$tv_xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if timeout 5 xdpyinfo >/dev/null 2>&1; then break; fi
    tv_kill_var tv_xvfb_pid
  done
  [ -n "$tv_xvfb_pid" ] || { echo "no X display could be started" >&2; return 1; }
  if command -v xsetroot >/dev/null; then
    xsetroot -solid "$TV_ROOT_COLOUR"
  else
    # Xvfb -wr has painted the root white; the corners must show that.
    TV_ROOT_RGB="255,255,255"
  fi
  openbox --sm-disable >"$TV_WORK/openbox.log" 2>&1 &
  tv_wm_pid=$!
  local i
  for i in $(seq 100); do
    [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]] && return 0
    sleep 0.1
  done
  echo "openbox did not come up" >&2
  return 1
}

# --- sound ------------------------------------------------------------------------------
tv_start_pulse() {
  local d="$TV_WORK/pulse"
  cat >"$d/server.pa" <<PA
load-module module-native-protocol-unix socket=$d/native auth-anonymous=1
load-module module-null-sink sink_name=room format=s16le rate=$TV_RATE channels=2 channel_map=front-left,front-right
load-module module-remap-sink sink_name=speaker master=room format=s16le rate=$TV_RATE channels=1 channel_map=mono master_channel_map=front-right remix=no
load-module module-remap-sink sink_name=speaker2 master=room format=s16le rate=$TV_RATE channels=1 channel_map=mono master_channel_map=front-right remix=no
load-module module-remap-sink sink_name=voice master=room format=s16le rate=$TV_RATE channels=1 channel_map=mono master_channel_map=front-left remix=no
load-module module-remap-source source_name=microphone master=room.monitor format=s16le rate=$TV_RATE channels=1 channel_map=mono master_channel_map=front-left remix=no
set-default-sink speaker
set-default-source microphone
PA
  cat >"$d/daemon.conf" <<CONF
default-sample-format = s16le
default-sample-rate = $TV_RATE
default-sample-channels = 1
flat-volumes = no
high-priority = yes
realtime-scheduling = yes
realtime-priority = 9
CONF
  echo "autospawn = no" >"$d/client.conf"
  export PULSE_SERVER="unix:$d/native" PULSE_CLIENTCONFIG="$d/client.conf"
  PULSE_RUNTIME_PATH="$d" PULSE_STATE_PATH="$d" PULSE_CONFIG="$d/daemon.conf" \
    pulseaudio -n -F "$d/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --system=no --log-target="file:$d/pulse.log" </dev/null >/dev/null 2>&1 &
  tv_pulse_pid=$!
  local i
  for i in $(seq 100); do
    timeout 5 pactl info >/dev/null 2>&1 && return 0
    kill -0 "$tv_pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the sound server did not come up; its log:" >&2
  cat "$d/pulse.log" >&2 || true
  return 1
}

# The one-clock topology on a running server, through its PulseAudio interface.
tv_make_room() {
  local r=$TV_RATE
  timeout 10 pactl load-module module-null-sink sink_name=room format=s16le rate=$r channels=2 channel_map=front-left,front-right >/dev/null &&
  timeout 10 pactl load-module module-remap-sink sink_name=speaker master=room format=s16le rate=$r channels=1 channel_map=mono master_channel_map=front-right remix=no >/dev/null &&
  timeout 10 pactl load-module module-remap-sink sink_name=speaker2 master=room format=s16le rate=$r channels=1 channel_map=mono master_channel_map=front-right remix=no >/dev/null &&
  timeout 10 pactl load-module module-remap-sink sink_name=voice master=room format=s16le rate=$r channels=1 channel_map=mono master_channel_map=front-left remix=no >/dev/null &&
  timeout 10 pactl load-module module-remap-source source_name=microphone master=room.monitor format=s16le rate=$r channels=1 channel_map=mono master_channel_map=front-left remix=no >/dev/null &&
  timeout 10 pactl set-default-sink speaker &&
  timeout 10 pactl set-default-source microphone
}

# The same devices on PipeWire made as null sinks (the microphone a virtual source) and
# joined port to port by links, all driven by the room (TV_PW_ROOM=links). The remapping
# modules above are PipeWire's loopback streams there, whose queues may keep one cycle more
# or less after a device was suspended (PipeWire's own pw-loopback between them then moves
# by a cycle too): a test of what suspends do to the program needs a path that does not
# move by itself. It costs one cycle of heard delay more than the loopbacks.
tv_make_linked_room() {
  local r=$TV_RATE d
  timeout 10 pactl load-module module-null-sink sink_name=room format=s16le rate=$r channels=2 channel_map=front-left,front-right >/dev/null || return 1
  for d in speaker speaker2 voice; do
    timeout 10 pactl load-module module-null-sink sink_name=$d rate=$r channels=1 channel_map=mono >/dev/null || return 1
  done
  timeout 10 pactl load-module module-null-sink sink_name=microphone media.class=Audio/Source/Virtual rate=$r channels=1 channel_map=mono >/dev/null || return 1
  for d in voice microphone speaker speaker2; do tv_link_to_room "$d" || return 1; done
  timeout 10 pactl set-default-sink speaker &&
  timeout 10 pactl set-default-source microphone
}

# tv_link_to_room <device>: joins one device of the linked room to the room once its ports
# are there: the voice into the left channel, the microphone from it, a speaker into the right.
tv_link_to_room() {
  local out in i
  case $1 in
    voice) out=voice:monitor_MONO in=room:playback_FL ;;
    microphone) out=room:monitor_FL in=microphone:input_MONO ;;
    *) out=$1:monitor_MONO in=room:playback_FR ;;
  esac
  for i in $(seq 50); do
    timeout 5 pw-link -o 2>/dev/null | grep -qx "$out" && timeout 5 pw-link -i 2>/dev/null | grep -qx "$in" && break
    sleep 0.1
  done
  timeout 10 pw-link "$out" "$in"
}

# tv_start_pipewire [graph rate, default 48000]: a private PipeWire with WirePlumber and
# pipewire-pulse on a private D-Bus session bus, the same one-clock topology as
# tv_start_pulse built through pipewire-pulse. The graph may take cycles as short as a
# desktop's (the stock settings force long ones when they detect a virtual machine), and
# runs at the given rate (22050: no conversion anywhere, bit-exact paths). TV_PW_ROOM=links
# makes the devices null sinks joined by links instead (tv_make_linked_room).
tv_start_pipewire() {
  local rate=${1:-48000} d="$TV_WORK/pw"
  mkdir -p "$d/conf" "$d/state" "$d/pulse"
  local f
  for f in pipewire.conf pipewire-pulse.conf client.conf client-rt.conf; do
    [ -f "/usr/share/pipewire/$f" ] && sed '/vm.overrides = {/,/}/d' "/usr/share/pipewire/$f" >"$d/conf/$f"
  done
  sed -i "s|#default.clock.rate .*|default.clock.rate = $rate|; s|#default.clock.allowed-rates .*|default.clock.allowed-rates = [ $rate ]|" \
    "$d/conf/pipewire.conf"
  # The fallback sink would take the place of the topology's default.
  sed -i 's|{ cmd = "load-module" args = "module-always-sink" flags = \[ \] }||' "$d/conf/pipewire-pulse.conf"
  echo "autospawn = no" >"$d/client.conf"
  export PIPEWIRE_CONFIG_DIR="$d/conf" PIPEWIRE_REMOTE="$XDG_RUNTIME_DIR/pipewire-0"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$d/bus" XDG_STATE_HOME="$d/state"
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native" PULSE_CLIENTCONFIG="$d/client.conf"
  dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile \
    </dev/null >"$d/dbus.log" 2>&1 &
  tv_dbus_pid=$!
  local i
  for i in $(seq 50); do [ -S "$d/bus" ] && break; sleep 0.1; done
  pipewire </dev/null >"$d/pipewire.log" 2>&1 &
  tv_pw_pid=$!
  for i in $(seq 50); do [ -S "$PIPEWIRE_REMOTE" ] && break; sleep 0.1; done
  wireplumber </dev/null >"$d/wireplumber.log" 2>&1 &
  tv_wp_pid=$!
  pipewire -c pipewire-pulse.conf </dev/null >"$d/pipewire-pulse.log" 2>&1 &
  tv_pwpulse_pid=$!
  # A loaded machine takes seconds to start the three of them.
  for i in $(seq 200); do
    timeout 5 pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  local room=tv_make_room
  [ "${TV_PW_ROOM:-}" = links ] && room=tv_make_linked_room
  if ! timeout 5 pactl info >/dev/null 2>&1 || ! "$room"; then
    echo "the private PipeWire did not come up; its logs:" >&2
    tail -n 20 "$d"/*.log >&2
    return 1
  fi
  # WirePlumber takes the defaults over a moment later; wait until they are ours.
  for i in $(seq 100); do
    [ "$(timeout 5 pactl get-default-source 2>/dev/null)" = microphone ] &&
      [ "$(timeout 5 pactl get-default-sink 2>/dev/null)" = speaker ] && return 0
    sleep 0.1
    timeout 5 pactl set-default-sink speaker; timeout 5 pactl set-default-source microphone
  done
  echo "the defaults of the private PipeWire did not stay" >&2
  return 1
}

tv_stop_pipewire() {
  tv_kill_var tv_pwpulse_pid
  tv_kill_var tv_wp_pid
  tv_kill_var tv_pw_pid
  tv_kill_var tv_dbus_pid
}

# tv_start_probe <build dir>: the stall probe (tools/latency) writing $TV_PROBE, when built;
# without it every late UI thread counts against the program.
tv_start_probe() {
  TV_PROBE="$TV_WORK/probe.txt"
  local probe="$1/tools/latency/tonvale-stall-probe"
  [ -x "$probe" ] || { echo "(no stall probe in $1; machine stalls are not told apart)"; return 0; }
  "$probe" "$TV_PROBE" </dev/null >/dev/null 2>&1 &
  tv_probe_pid=$!
}

# --- the program ------------------------------------------------------------------------
# tv_write_settings Name=value...: the settings file the next start reads.
tv_write_settings() {
  mkdir -p "$(dirname "$TV_SETTINGS")"
  printf '%s\n' "$@" >"$TV_SETTINGS"
}

# tv_setting <name>: the value stored in the settings file, empty when it is not there.
tv_setting() {
  sed -n "s/^$1=//p" "$TV_SETTINGS" 2>/dev/null | head -n 1
}

# tv_start_app <program>: starts it in the background; its PID in tv_app_pid.
tv_start_app() {
  "$1" </dev/null >>"$TV_WORK/app.log" 2>&1 &
  tv_app_pid=$!
}

# tv_app_window [seconds]: prints the id of the program's visible window once it is mapped.
tv_app_window() {
  local i wid
  for i in $(seq $((${1:-15} * 10))); do
    wid=$(xdotool search --onlyvisible --pid "$tv_app_pid" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    kill -0 "$tv_app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# tv_wait_app <seconds>: waits for the program to end; its exit code in tv_app_rc (124 when
# it had to be killed).
tv_wait_app() {
  local i
  tv_app_rc=0
  for i in $(seq $(($1 * 10))); do kill -0 "$tv_app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$tv_app_pid" 2>/dev/null; then
    tv_kill_var tv_app_pid
    tv_app_rc=124
    return 0
  fi
  wait "$tv_app_pid" || tv_app_rc=$?
  tv_app_pid=""
}

# tv_cpu_ticks <pid> [tid]: user + system clock ticks the process (or that one of its
# threads) has used so far. /proc/<tid>/stat counts the whole process, so a thread is read
# from its task folder.
tv_cpu_ticks() {
  # The command name may hold blanks; the fields after its closing parenthesis are fixed.
  local rest stat="/proc/$1/stat"
  [ -n "${2:-}" ] && stat="/proc/$1/task/$2/stat"
  rest=$(sed 's/^.*) //' "$stat")
  # shellcheck disable=SC2086
  set -- $rest
  echo $((${12} + ${13}))
}

# --- measuring --------------------------------------------------------------------------
# tv_measure <block samples> <signal seconds> <json out>: plays a noise signal into the
# microphone while recording the room, then analyses the recording (see delaymeter.py).
tv_measure() {
  local block=$1 secs=$2 out=$3
  local rec="$TV_WORK/room.raw"
  tv_record_room "$rec"
  local start=$TV_REC_START
  sleep 0.3   # after the recorder has started
  tv_say "$secs"
  local limit=$((secs + 20)) i
  for i in $(seq $((limit * 10))); do kill -0 "$tv_play_pid" 2>/dev/null || break; sleep 0.1; done
  tv_kill_var tv_play_pid
  # The last of the signal comes out one block later, plus the floor and some margin.
  sleep "$("$TV_PY" -c "print($block / $TV_RATE + 0.6)")"
  tv_kill_var tv_rec_pid
  [ -n "${TONVALE_E2E_KEEP:-}" ] && cp "$rec" "$TONVALE_E2E_KEEP/room-$block.raw"
  "$TV_PY" "$TV_HERE/delaymeter.py" analyse --recording "$rec" --block "$block" --out "$out" \
    ${start:+--start "$start"}
}

# --- events -----------------------------------------------------------------------------
# What a desktop does to a running program, injected while it runs, each logged to
# $TV_EVENTS as "name start end limit" on the steady clock (end: the moment the device runs
# again; limit: the seconds the heard delay may take to come right after it). The sound
# server's devices are named by the caller, so a test of another server (PipeWire through
# its PulseAudio server answers pactl too) passes its own names; tv_restart_server calls
# tv_start_$TV_SERVER (default pulse).

# tv_now: seconds on the steady clock (CLOCK_MONOTONIC, as the program logs).
tv_now() { "$TV_PY" -c 'import time; print(f"{time.monotonic():.4f}")'; }

tv_log_event() { echo "$1 $2 $3 $4" >>"$TV_EVENTS"; }

# tv_event_suspend sink|source <name> <seconds>: suspends one device and resumes it.
tv_event_suspend() {
  local kind=$1 name=$2 secs=$3 t0 t1
  t0=$(tv_now)
  timeout 10 pactl "suspend-$kind" "$name" 1
  sleep "$secs"
  # PipeWire keeps a device that is in use running whatever is asked: say so rather than
  # let a recovery from nothing pass for one.
  local state
  state=$(timeout 5 pactl list short "${kind}s" 2>/dev/null | awk -v n="$name" '$2 == n { print $NF }')
  [ "$state" = SUSPENDED ] ||
    echo "  note: the server kept $kind $name ${state:-?} through the suspension: nothing was suspended"
  timeout 10 pactl "suspend-$kind" "$name" 0
  t1=$(tv_now)
  tv_log_event "suspend-$kind-${secs}s" "$t0" "$t1" 1
}

# tv_event_unplug sink|source <name> <seconds>: the device goes (its module unloaded, as a
# USB headset pulled out) and comes back made the same way under the same name, the default
# again; on the linked room (TV_PW_ROOM=links, where the microphone is a null sink's module
# too) it is joined to the room again. The event ends when it is back and the default.
tv_event_unplug() {
  local kind=$1 name=$2 secs=$3 idx module args t0 t1
  read -r idx module args < <(timeout 10 pactl list short modules 2>/dev/null |
    awk -F'\t' -v n="$name" '{ k = split($3, a, " "); for (i = 1; i <= k; i++) if (a[i] == "sink_name=" n || a[i] == "source_name=" n) { print $1, $2, $3; exit } }')
  [ -n "$idx" ] || { echo "no module of $kind $name found" >&2; return 1; }
  t0=$(tv_now)
  timeout 10 pactl unload-module "$idx" || return 1
  # The linked room is a loop (microphone, program, speaker, room), and the link that closes
  # it carries its sound a cycle later: it must stay the program's, as at the start, or the
  # heard delay moves by a cycle that no real device's path has. Made the default as it
  # comes back, the device got the program's link before its own to the room (pw-dump
  # showed the loop's feedback link moved to speaker -> room, 2.67 ms less). So the fallback
  # is the chosen default while it is gone, and it is chosen again once joined.
  if [ "${TV_PW_ROOM:-}" = links ]; then
    local fallback="" i
    for i in $(seq 50); do
      fallback=$(timeout 5 pactl "get-default-$kind" 2>/dev/null)
      [ -n "$fallback" ] && [ "$fallback" != "$name" ] && break
      sleep 0.1
    done
    timeout 10 pactl "set-default-$kind" "$fallback" || return 1
  fi
  sleep "$secs"
  # shellcheck disable=SC2086
  timeout 10 pactl load-module "$module" $args >/dev/null || return 1
  if [ "${TV_PW_ROOM:-}" = links ]; then tv_link_to_room "$name" || return 1; fi
  timeout 10 pactl "set-default-$kind" "$name" || return 1
  t1=$(tv_now)
  tv_log_event "unplug-$kind-${secs}s" "$t0" "$t1" 1
}

# tv_app_sink_input: the index of the program's playback stream.
tv_app_sink_input() {
  timeout 10 pactl list sink-inputs 2>/dev/null | awk -v pid="$tv_app_pid" '
    /^Sink Input #/ { sub(/^Sink Input #/, ""); idx = $0 }
    /application.process.id = / { gsub(/"/, "", $3); if ($3 == pid) { print idx; exit } }'
}

# tv_app_node_linked: whether the program's own PipeWire node plays to a device.
tv_app_node_linked() {
  [ -n "$tv_pw_pid" ] && timeout 5 pw-link -l 2>/dev/null | grep -q -A1 "^tonvale:output" &&
    timeout 5 pw-link -l 2>/dev/null | grep -A1 "^tonvale:output" | grep -q -- "|->"
}

# tv_wait_app_stream <seconds>: waits until the program has a playback stream (or its
# PipeWire node is linked); prints the seconds that took (nothing, and status 1, when it
# did not come).
tv_wait_app_stream() {
  local t0 i
  t0=$(tv_now)
  for i in $(seq $(($1 * 20))); do
    if [ -n "$(tv_app_sink_input)" ] || tv_app_node_linked; then
      awk "BEGIN{printf \"%.2f\", $(tv_now) - $t0}"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# tv_event_move <sink>: moves the program's playback stream to another device; the program's
# own PipeWire node, which follows the desktop's default, by making that device the default.
tv_event_move() {
  local idx t0
  if [ "${TONVALE_AUDIO:-}" = pipewire ]; then
    t0=$(tv_now)
    timeout 10 pactl set-default-sink "$1"
    tv_log_event "default-to-$1" "$t0" "$(tv_now)" 1
    return
  fi
  idx=$(tv_app_sink_input)
  [ -n "$idx" ] || { echo "the program's playback stream was not found" >&2; return 1; }
  t0=$(tv_now)
  timeout 10 pactl move-sink-input "$idx" "$1"
  tv_log_event "move-to-$1" "$t0" "$(tv_now)" 1
}

# tv_event_stall <ms>: holds the whole program (SIGSTOP) for that long, as a loaded machine
# or a debugger would.
tv_event_stall() {
  local t0 t1
  t0=$(tv_now)
  kill -STOP "$tv_app_pid"
  sleep "$(awk "BEGIN{print $1 / 1000}")"
  kill -CONT "$tv_app_pid"
  t1=$(tv_now)
  tv_log_event "stall-${1}ms" "$t0" "$t1" 1
}

# tv_kill_server: kills the sound server (-9): PulseAudio, or PipeWire with its PulseAudio
# server and session manager.
tv_kill_server() {
  local v
  for v in tv_pulse_pid tv_pw_pid tv_pwpulse_pid tv_wp_pid; do
    [ -n "${!v}" ] || continue
    kill -KILL "${!v}" 2>/dev/null
    wait "${!v}" 2>/dev/null
    printf -v "$v" '%s' ""
  done
  tv_kill_var tv_dbus_pid
}

# tv_restart_server: kills the sound server (-9) and starts it again after a second;
# TV_SERVER_BACK is the moment it answered again.
tv_restart_server() {
  tv_kill_server
  sleep 1
  "tv_start_${TV_SERVER:-pulse}" || return 1
  TV_SERVER_BACK=$(tv_now)
}

# tv_rss_kb <pid>: the resident memory of a process in kB.
tv_rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

# tv_record_room <file> [device]: records the room (what was said, what was heard) until
# tv_kill_var tv_rec_pid; TV_REC_START is its first sample on the steady clock.
tv_record_room() {
  local rec=$1
  # Pinned to its device: WirePlumber lets a stream whose device became the default follow
  # later defaults, and an unplugged speaker makes the room the default for a while.
  parec --device="${2:-room.monitor}" --rate=$TV_RATE --channels=2 --format=s16le \
    --property=node.dont-reconnect=true --latency-msec=100 --raw >"$rec" 2>>"$TV_WORK/parec.log" &
  tv_rec_pid=$!
  TV_REC_START=$("$TV_PY" - "$rec" "$TV_RATE" <<'PY'
import os, sys, time
path, rate = sys.argv[1], int(sys.argv[2])
until = time.monotonic() + 10
while time.monotonic() < until:
    n = os.path.getsize(path) if os.path.exists(path) else 0
    if n >= 4:
        print(f"{time.monotonic() - n / 4 / rate:.4f}")
        break
    time.sleep(0.002)
PY
)
}

# tv_say <seconds> [device]: plays noise into the microphone for that long, in the
# background (tv_play_pid).
tv_say() {
  local sig="$TV_WORK/say-$1.raw"
  [ -f "$sig" ] || "$TV_PY" "$TV_HERE/delaymeter.py" generate --seconds "$1" --out "$sig"
  pacat --playback --device="${2:-voice}" --rate=$TV_RATE --channels=1 --format=s16le \
    --property=node.dont-reconnect=true --latency-msec=100 --raw <"$sig" 2>>"$TV_WORK/pacat.log" &
  tv_play_pid=$!
}
