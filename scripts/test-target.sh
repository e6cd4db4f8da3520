#!/usr/bin/env bash
# The target suite: builds build-ppc/ for the appliance's CPU (32-bit big-endian PowerPC) with
# Debian's cross compiler and runs every unit and e2e test of it under qemu-ppc. Installs the
# cross tools when missing; when they cannot be installed, says so and skips (exit status 0).
set -euo pipefail
cd "$(dirname "$0")/.."

# Cross compiler, emulator, the libxcrypt sources (the target's libcrypt is built from them) and
# the GoogleTest sources.
PACKAGES=(g++-powerpc-linux-gnu qemu-user libxcrypt-source googletest)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "target: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if ! { $SUDO apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"; }; then
    echo "== target suite SKIPPED: could not install ${missing[*]}"
    exit 0
  fi
fi
for tool in powerpc-linux-gnu-g++ qemu-ppc; do
  if ! command -v "$tool" >/dev/null; then
    echo "== target suite SKIPPED: $tool is not available"
    exit 0
  fi
done

# -O1 without debug information: the build takes about half the time of the product flags, and
# the tests under the emulator still run at a fair speed.
cmake -S . -B build-ppc -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 >/dev/null
cmake --build build-ppc -j 2

echo "== tests (target build: powerpc-linux-gnu under qemu-ppc)"
start=$(date +%s)
ctest --test-dir build-ppc --output-on-failure -j 2
echo "== target suite passed in $(($(date +%s) - start)) s"
