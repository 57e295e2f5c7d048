#!/usr/bin/env bash
# Everything Windows-related, on a fresh Debian 12 machine: installs mingw-w64 and wine
# (scripts/deps.sh windows), cross-builds the program and the unit tests with the
# windows-cross preset, runs the unit tests under wine through ctest, and runs the smoke
# test of tonvale.exe under wine with Xvfb and a private PulseAudio, then its heard delay
# through provoked stalls (60 s at 1000 and at 8800 samples).
#
# The wine prefix is private and temporary; the wineserver and every other process
# started here are stopped on the way out.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh windows

# TONVALE_WIN_BUILD puts the build elsewhere than the preset's directory.
build=${TONVALE_WIN_BUILD:-build/windows-cross}
cmake --preset windows-cross -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"

# shellcheck source=../tests/win32-smoke/wine-env.sh
source tests/win32-smoke/wine-env.sh
work=$(mktemp -d)
cleanup() {
  set +e
  tv_wine_stop
  tv_xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
echo "Preparing a private wine prefix..."
tv_wine_prepare "$work"

echo "Unit tests under wine..."
# The window host's tests make real windows: they need a display.
tv_xvfb_start "$work/xvfb.log"
# A test that fails is run once more: wine now and then fails to start an executable at
# all (seen once in about ten runs: a test ended after 0.01 s with no output, and passed in
# every rerun). A real fault fails both runs.
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs" --repeat until-pass:2 </dev/null

tv_xvfb_stop

echo "Smoke test of tonvale.exe under wine..."
bash tests/win32-smoke/run.sh "$build"

echo "Heard delay of tonvale.exe through stalls under wine..."
bash tests/win32-smoke/delay.sh "$build" 60
