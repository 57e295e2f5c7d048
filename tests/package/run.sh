#!/usr/bin/env bash
# The Debian package of the Linux program, made from the build in $1 (a release build with
# the targets tonvale and tonvale_package_files built): CPack makes it; dpkg-deb shows its
# control fields and contents, which must hold the program, the menu entry, the AppStream
# description, the icons at every theme size and the manual page, with Depends computed
# from the shared libraries; lintian must find no errors; the menu entry and the AppStream
# file must validate. Then apt-get installs it on this machine (again, when it already is),
# the command of the installed menu entry is started once on a private X display whose
# desktop says Xft.dpi 192 and where no sound server answers: the window must be 856 x 372
# with every pixel a 2 x 2 block, the device text fitted inside the oscilloscope, and a
# click at the scaled position of the delay slider must move that slider. Closing it keeps
# the settings; removing the package leaves them too. A package that was installed before
# the test is installed again at the end, from this build.
#
#   tests/package/run.sh <build dir>
#
# Needs root or sudo for apt-get. Every process it starts is stopped by its PID.
set -uo pipefail
build=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../e2e/harness.sh
source "$here/../e2e/harness.sh"

work=$(mktemp -d)
failures=0
cleanup() {
  tv_stop_all
  if [ "$failures" -ne 0 ] && [ -s "$work/app.log" ]; then
    echo "--- the program's output:"; tail -n 20 "$work/app.log"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "interrupted" >&2; exit 130' INT TERM
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }
installed() { dpkg-query -W -f='${Status}' tonvale 2>/dev/null | grep -q "install ok installed"; }

echo "--- making the package"
rm -f "$build"/tonvale_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; exit 1; }
deb=$(ls "$build"/tonvale_*.deb)
echo "$deb"

echo "--- dpkg-deb -I"
dpkg-deb -I "$deb" | tee "$work/info.txt"
field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
if [ "$(field Version)" = 1.78 ] && [ "$(field Package)" = tonvale ] &&
   [[ $depends == *libsdl2-2.0-0* && $depends == *libsdl2-ttf-2.0-0* && $depends == *libpulse0* &&
      $depends == *libc6* ]]; then
  pass "tonvale 1.78, Depends from the shared libraries the program links"
else
  fail "control fields: version $(field Version), Depends: $depends"
fi

echo "--- dpkg-deb -c"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | tee "$work/contents.txt"
want="/usr/bin/tonvale /usr/share/applications/tonvale.desktop
/usr/share/metainfo/example.brenix_laboratories.tonvale.metainfo.xml
/usr/share/icons/hicolor/scalable/apps/tonvale.svg /usr/share/man/man1/tonvale.1.gz
/usr/share/doc/tonvale/copyright /usr/share/doc/tonvale/changelog.gz"
for size in 16 32 48 64 128 256; do want="$want /usr/share/icons/hicolor/${size}x${size}/apps/tonvale.png"; done
missing=""
for f in $want; do grep -qxF "$f" "$work/contents.txt" || missing="$missing $f"; done
strays=$(grep -v '^/usr/' "$work/contents.txt" | grep -vx '/' || true)
if [ -z "$missing" ] && [ -z "$strays" ]; then pass "the package holds the program, menu entry, metadata, icons and manual page, all under /usr"
else fail "package contents: missing$missing; outside /usr: $strays"; fi

echo "--- lintian"
if lintian --fail-on error "$deb"; then pass "lintian finds no errors"; else fail "lintian"; fi

echo "--- the files as packaged"
root="$work/root"
dpkg-deb -x "$deb" "$root"
if desktop-file-validate "$root/usr/share/applications/tonvale.desktop"; then pass "desktop-file-validate"
else fail "desktop-file-validate"; fi
if appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml; then pass "appstreamcli validate"
else fail "appstreamcli validate"; fi
bad_icons=""
for size in 16 32 48 64 128 256; do
  got=$(identify -format '%w %h %[channels]' "$root/usr/share/icons/hicolor/${size}x${size}/apps/tonvale.png" 2>&1)
  [[ $got == "$size $size srgba"* ]] || bad_icons="$bad_icons ${size}: $got;"
done
"$TV_PY" -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); sys.exit(d.documentElement.tagName != "svg")' \
  "$root/usr/share/icons/hicolor/scalable/apps/tonvale.svg" || bad_icons="$bad_icons the SVG does not parse"
if [ -z "$bad_icons" ]; then pass "every icon decodes at its theme size with transparency, the SVG parses"
else fail "icons:$bad_icons"; fi
if zcat "$root/usr/share/man/man1/tonvale.1.gz" | grep -q '^\.TH TONVALE 1'; then pass "the manual page"
else fail "the manual page"; fi

echo "--- installing with apt-get"
was_installed=0
installed && was_installed=1
if apt install --reinstall "$deb" >"$work/apt.log" 2>&1 && installed &&
   [ "$(/usr/bin/tonvale --version)" = "tonvale 1.78" ]; then
  pass "apt-get installs the package$([ $was_installed = 1 ] && echo " (over the one installed before)"); tonvale --version says 1.78"
else
  cat "$work/apt.log"; fail "apt-get install"; exit 1
fi

echo "--- the installed program from its menu entry, at twice the size"
tv_setup "$work"
tv_start_display || exit 1
echo "Xft.dpi: 192" | xrdb -merge
# No sound server of any kind: the window shows why there is none.
export PULSE_SERVER="unix:$work/no-sound-server"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR TONVALE_SCALE GDK_SCALE WAYLAND_DISPLAY XDG_SESSION_TYPE
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/tonvale.desktop)
prog=$(PATH=/usr/bin:/bin command -v "$exec_line")
[ "$prog" = /usr/bin/tonvale ] || fail "the menu entry's command $exec_line is $prog"
tv_write_settings "Volume=3200" "Delay=100" "Equalizer=0" "Equalizer1k=40" "Equalizer2k=40" \
  "Equalizer3k=40" "Equalizer4k=40" "X10=0"
tv_start_app "$prog"
if ! wid=$(tv_app_window 20); then
  fail "no window appeared"
  exit 1
fi
X=0 Y=0 WIDTH=0 HEIGHT=0
eval "$(timeout 5 xdotool getwindowgeometry --shell "$wid")"
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
if [ "$WIDTH" = 856 ] && [ "$HEIGHT" = 372 ] && [ "$X" = $(((sw - 856) / 2)) ] && [ "$Y" = $(((sh - 372) / 2)) ]; then
  pass "Xft.dpi 192: the window is 856 x 372, centred"
else
  fail "window geometry ${WIDTH}x${HEIGHT} at $X,$Y on ${sw} x ${sh}"
fi
look() {   # look <delay> <name>: one screenshot checked, again after a second if it failed
  local attempt
  for attempt in 1 2 3; do
    timeout 20 import -window root -depth 8 "ppm:$work/$2.ppm"
    if out=$("$TV_PY" "$TV_HERE/screencheck.py" window --shot "$work/$2.ppm" --origin "$X,$Y" \
         --scale 2 --device-error --root "$TV_ROOT_RGB" --delay "$1" --x10 0 --equalizer 0 \
         --volume 3200 --bands 40,40,40,40); then
      echo "$out"; return 0
    fi
    [ $attempt = 3 ] && { echo "$out"; return 1; }
    sleep 1
  done
}
sleep 1
if look 100 screen; then pass "the screenshot: 2 x 2 blocks, skin, oscilloscope, fitted device text"
else fail "screenshot at twice the size"; [ -n "${TONVALE_E2E_KEEP:-}" ] && cp "$work/screen.ppm" "$TONVALE_E2E_KEEP/"; fi

# The delay slider is at (37, 44), 315 x 20: its pixel 200 is window pixel (474, 108) and
# (475, 109) at twice the size. The value a press there gives, as the slider computes it.
delay=$("$TV_PY" -c 'import sys; sys.path.insert(0, sys.argv[1]); import screencheck as s
print(s.point_to_value(200, 1, 880, 315, 6))' "$TV_HERE")
timeout 5 xdotool mousemove $((X + 2 * (37 + 200) + 1)) $((Y + 2 * (44 + 10) + 1)) click 1
timeout 5 xdotool mousemove $((X + 2 * 200)) $((Y + 2 * 120))   # off the slider
sleep 0.5
if look "$delay" clicked; then pass "a click at the scaled place moves the delay slider to $delay"
else fail "the delay slider after a click at its scaled place"; fi

timeout 5 xdotool mousemove $((X + 2 * (381 + 21))) $((Y + 2 * (4 + 9))) click 1
tv_wait_app 20
if [ "$tv_app_rc" = 0 ] && [ "$(tv_setting Delay)" = "$delay" ]; then
  pass "the close button at its scaled place ends the program; the settings hold Delay=$delay"
else
  fail "close: exit code $tv_app_rc, Delay=$(tv_setting Delay)"
fi

echo "--- removing the package"
if apt remove tonvale >"$work/apt.log" 2>&1 && ! installed && [ ! -e /usr/bin/tonvale ] &&
   [ "$(tv_setting Delay)" = "$delay" ]; then
  pass "apt-get remove takes the program away and leaves the user's settings"
else
  cat "$work/apt.log"; fail "apt-get remove"
fi
if [ $was_installed = 1 ]; then
  apt install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "installing again"; }
fi

echo
if [ "$failures" -ne 0 ]; then echo "package test: $failures failed"; exit 1; fi
echo "package test passed"
