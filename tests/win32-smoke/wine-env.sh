# Sourced by scripts/windows-test.sh and tests/win32-smoke/run.sh: a private wine prefix
# that suits a headless machine. Defines tv_wine_prepare and tv_wine_stop.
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

tv_wine_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    timeout 30 wineserver -k >/dev/null 2>&1 || true
  fi
}
