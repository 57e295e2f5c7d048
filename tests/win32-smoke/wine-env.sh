# Sourced by scripts/windows-test.sh and tests/win32-smoke/run.sh: a private wine prefix
# that suits a headless machine. Defines tv_wine_prepare, tv_wine_restart and tv_wine_stop,
# and for the measuring scripts tv_wine_session, tv_w and tv_wine_settings.
#
# tv_wine_prepare DIR: makes DIR/prefix the WINEPREFIX (created on first use, without
# asking for Mono or Gecko), turns off the crash dialog (a crash then ends at once with
# exit code 5), makes windows unmanaged (destroying one takes 2 s otherwise without a
# window manager), and leaves a warmed-up persistent wineserver, so wine's service
# processes do not hold the output pipes of ctest or of this script open.
tv_wine_prepare() {
  export WINEPREFIX="$1/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 180 wineboot -i </dev/null >/dev/null 2>&1
    timeout 60 wineserver -w
  fi
  tv_wine_reg_add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  tv_wine_reg_add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
  timeout 60 wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# tv_wine_reg_add <reg add arguments>: once more after the server has settled if the first
# try fails (on a loaded machine a prefix just made sometimes refuses the first write);
# a second failure shows wine's output and fails.
tv_wine_reg_add() {
  local out
  timeout 30 wine reg add "$@" </dev/null >/dev/null 2>&1 && return 0
  timeout 60 wineserver -w 2>/dev/null || true
  out=$(timeout 30 wine reg add "$@" </dev/null 2>&1) && return 0
  echo "wine reg add $1 failed: $out" >&2
  return 1
}

# tv_wine_restart: a fresh, warmed-up wineserver for the WINEPREFIX in use. A script that
# is handed a prefix whose server was started before its own display and sound server
# existed calls it once both are up: the first program started under the old server
# showed no window at all.
tv_wine_restart() {
  tv_wine_stop
  timeout 60 wineserver -w 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

tv_wine_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    timeout 30 wineserver -k >/dev/null 2>&1 || true
  fi
}

# tv_xvfb_start LOGFILE: a private X display for wine's windows (CreateWindowEx fails
# without one). The first free display from 90 up, or TONVALE_SMOKE_DISPLAY. Sets
# DISPLAY and tv_xvfb_pid.
tv_xvfb_start() {
  local display=${TONVALE_SMOKE_DISPLAY:-}
  if [ -z "$display" ]; then
    for n in $(seq 90 140); do
      if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
    done
  fi
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$1" 2>&1 &
  tv_xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  export DISPLAY=":$display"
}

tv_xvfb_stop() {
  if [ -n "${tv_xvfb_pid:-}" ]; then
    kill "$tv_xvfb_pid" 2>/dev/null || true
    wait "$tv_xvfb_pid" 2>/dev/null || true
    tv_xvfb_pid=""
  fi
}

# tv_wine_session DIR: how the delay and CPU measurements begin (tests/e2e/harness.sh
# sourced first): the harness's folders under DIR, a private display, the one-clock sound
# server, and wine: the WINEPREFIX in use with a fresh wineserver, or a prefix of its own
# under DIR (then tv_wine_own_prefix=1 and tv_wine_session_end stops its wineserver).
tv_wine_session() {
  tv_setup "$1"
  tv_xvfb_start "$1/xvfb.log"
  tv_start_pulse
  if [ -z "${WINEPREFIX:-}" ]; then
    tv_wine_own_prefix=1
    tv_wine_prepare "$1"
  else
    tv_wine_restart
  fi
}

tv_wine_session_end() {
  if [ -n "${tv_wine_own_prefix:-}" ]; then tv_wine_stop; fi
  tv_stop_all
  tv_xvfb_stop
}

# tv_w SECONDS COMMAND...: a wine command with a time limit, its output without CRs.
tv_w() { timeout "$1" wine "${@:2}" </dev/null 2>/dev/null | tr -d '\r'; }

# tv_wine_settings NAME=VALUE...: the program's settings in the registry, nothing else.
tv_wine_settings() {
  local key='HKLM\Software\Brenix Laboratories\Murello' kv
  tv_w 30 reg delete "$key" /f >/dev/null || true
  for kv in "$@"; do
    tv_w 30 reg add "$key" /v "${kv%%=*}" /t REG_DWORD /d "${kv#*=}" /f >/dev/null
  done
}
