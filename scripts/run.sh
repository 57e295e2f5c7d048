#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build run
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exe=build/release/src/backends/sdl/tonvale
if [ ! -x "$exe" ]; then
  echo "The program is not built yet on this platform." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  exit 1
fi
exec "$exe"
