#!/usr/bin/env bash
# Builds the Debian package of the Linux program: installs what is missing, makes the
# release build and runs CPack in it. Prints the package's path last.
#
#   scripts/package.sh [build dir, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

bash scripts/deps.sh build package
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target tonvale tonvale_package_files
(cd "$build" && cpack -G DEB >/dev/null)
ls "$(cd "$build" && pwd)"/tonvale_*.deb
