#!/usr/bin/env bash
# The target suite: builds build-ppc/ for the appliance's CPU (32-bit big-endian PowerPC) with
# Debian's cross compiler and runs every unit and e2e test of it under qemu-ppc. Installs the
# cross tools when missing; when they cannot be installed, says so and skips (exit status 0).
set -euo pipefail
usage="usage: scripts/test-target.sh
  Installs the cross tools when missing, builds the target libraries (scripts/target-deps.sh),
  builds build-ppc/ and runs its tests under qemu-ppc. Takes no arguments.
Exit status: 0 passed or skipped (the tools or sources cannot be had; said on one line), else failed."
case ${1:-} in
  -h | --help) echo "$usage"; exit 0 ;;
  "") ;;
  *) echo "test-target.sh: no arguments (scripts/test-target.sh --help shows the usage)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

# Cross compiler, emulator, the libxcrypt sources (the target's libcrypt is built from them), the
# GoogleTest sources, and what scripts/target-deps.sh builds the other libraries with: apt-get
# source (dpkg-dev), ICU's data tools (icu-devtools), SQLite's amalgamation (tcl), libsodium's
# configure (autoconf, automake, libtool), our fixes to them (patch).
PACKAGES=(g++-powerpc-linux-gnu libc6-dev-powerpc-cross qemu-user libxcrypt-source googletest patch
  dpkg-dev icu-devtools tcl autoconf automake libtool)
# shellcheck source=lib/install_missing.bash
source scripts/lib/install_missing.bash
if ! install_missing target "${PACKAGES[@]}"; then
  echo "== target suite SKIPPED: could not install the cross tools"
  exit 0
fi
for tool in powerpc-linux-gnu-g++ qemu-ppc; do
  if ! command -v "$tool" >/dev/null; then
    echo "== target suite SKIPPED: $tool is not available"
    exit 0
  fi
done

# ICU, Berkeley DB 1.85, SQLite and libsodium, cross-built once into a cache outside the clone.
set +e
deps=$(scripts/target-deps.sh | tee /dev/stderr)
status=$?
set -e
if [ $status -eq 2 ]; then
  echo "== target suite SKIPPED: the source packages of the target's libraries cannot be fetched"
  exit 0
elif [ $status -ne 0 ]; then
  echo "== target suite FAILED: scripts/target-deps.sh (status $status)"
  exit 1
fi
prefixes=$(sed -n 's/^prefixes: //p' <<<"$deps")

# -O1 without debug information: the build takes about half the time of the product flags, and
# the tests under the emulator still run at a fair speed.
cmake -S . -B build-ppc -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake \
  -DUPDATER_TARGET_PREFIXES="$prefixes" -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 >/dev/null
cmake --build build-ppc -j 2

echo "== tests (target build: powerpc-linux-gnu under qemu-ppc)"
start=$(date +%s)
ctest --test-dir build-ppc --output-on-failure -j 2
echo "== target suite passed in $(($(date +%s) - start)) s"
