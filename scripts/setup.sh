#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds a preset.
# "demo" installs and builds only what the windowed demo needs (the release preset's demo target).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"

packages=(
  build-essential   # the C++20 compiler
  cmake ninja-build # the build
  pkg-config
  libsdl2-dev       # the window, sound and keys of the demo binary
  libpng-dev        # PNG frames and the contact sheet
)
if [[ "$preset" != demo ]]; then
  packages+=(
    libgtest-dev      # the tests
    libbenchmark-dev  # the benchmarks
    xvfb xdotool python3-xlib  # the window's live-equals-offline test drives a real window
    mandoc            # the man pages' check
  )
fi
if [[ "$preset" == fuzz ]]; then packages+=(clang libclang-rt-14-dev); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ "$preset" == demo ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target zendel
elif [[ "$preset" != fuzz ]]; then
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
fi
