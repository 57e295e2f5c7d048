#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build run
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tonvale
exe=build/release/src/backends/sdl/tonvale
if [ ! -x "$exe" ]; then
  echo "The program is not built yet on this platform." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run this from a desktop session, or under a virtual one: xvfb-run scripts/run.sh" >&2
  exit 1
fi
if ! pactl info >/dev/null 2>&1; then
  echo "No sound server answers (PulseAudio or PipeWire's PulseAudio service):" >&2
  echo "the program starts, but its screen shows the sound error and nothing is heard." >&2
fi
exec "$exe"
