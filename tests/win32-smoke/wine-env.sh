# Sourced by scripts/windows-test.sh and tests/win32-smoke/run.sh: a private wine prefix
# that suits a headless machine. Defines tv_wine_prepare, tv_wine_restart and tv_wine_stop.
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
  timeout 30 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    </dev/null >/dev/null 2>&1
  timeout 60 wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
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
