#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests (debug and under
# AddressSanitizer + UndefinedBehaviorSanitizer), the Windows build with its unit tests and
# smoke test under wine, the end-to-end tests of the Linux program (PulseAudio, PipeWire),
# and its Debian package (made, inspected, installed, started once and removed).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh build test package windows

step() { echo; echo "=== $* ==="; }

for preset in debug asan; do
  step "unit tests ($preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if [ -f cmake/mingw-w64-x86_64.cmake ]; then
  step "Windows build and tests under wine"
  bash scripts/windows-test.sh
fi

if [ -f tests/e2e/run.sh ]; then
  # The program as users run it: the release build.
  step "end-to-end test of the Linux program"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target tonvale tonvale-stall-probe
  bash tests/e2e/run.sh build/release
  step "end-to-end test of the Linux program on PipeWire"
  bash tests/e2e/pipewire.sh build/release
fi
if [ -f tests/e2e/events.sh ]; then
  step "end-to-end test through suspends, a moved stream, a stall and a server restart"
  bash tests/e2e/events.sh build/release
  step "the same events on PipeWire, the program's own node"
  # On a loaded machine the graph now and then leaves the node out of cycles for a second
  # (the stats show it as the server's missed cycles); a failed run is repeated once.
  TV_SERVER=pipewire bash tests/e2e/events.sh build/release ||
    { echo "(once more)"; TV_SERVER=pipewire bash tests/e2e/events.sh build/release; }
fi
if [ -f tests/package/run.sh ]; then
  # Made from the same release build; installed on this machine with apt-get and removed
  # again (installed again when it was there before).
  step "the Debian package"
  cmake --build --preset release -j "$jobs" --target tonvale tonvale_package_files
  bash tests/package/run.sh build/release
fi
echo; echo "All tests passed."
