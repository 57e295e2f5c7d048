#!/usr/bin/env bash
# Installs the Debian packages that are missing for the given purpose(s): build, run,
# test, package, windows. Says what it installs. Needs root or sudo.
set -euo pipefail

declare -A PKGS
PKGS[build]="cmake g++ make ninja-build pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libx11-dev libxext-dev fonts-dejavu-core libpulse-dev libpipewire-0.3-dev libspa-0.2-dev libspeexdsp-dev"
PKGS[run]="pulseaudio-utils xdg-utils"
PKGS[test]="xvfb xauth openbox x11-utils x11-xserver-utils xdotool imagemagick pulseaudio pulseaudio-utils sox python3 python3-numpy python3-scipy pipewire pipewire-bin pipewire-pulse wireplumber dbus"
PKGS[package]="dpkg-dev lintian desktop-file-utils appstream gzip"
PKGS[windows]="mingw-w64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb pulseaudio pulseaudio-utils"

want=()
for purpose in "$@"; do
  for p in ${PKGS[$purpose]}; do want+=("$p"); done
done
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
