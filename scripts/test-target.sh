#!/usr/bin/env bash
# The target suite: builds build-ppc/ for the appliance's CPU (32-bit big-endian PowerPC) with
# Debian's cross compiler and runs every unit and e2e test of it under qemu-ppc, then builds the
# board product (build-product/) and starts it. Installs the cross tools when missing; when they
# cannot be installed, says so and skips (exit status 0).
set -euo pipefail
usage="usage: scripts/test-target.sh
  Installs the cross tools when missing, builds the target libraries (scripts/target-deps.sh),
  builds build-ppc/ (preset board-test) and runs its tests under qemu-ppc, then builds the
  product build-product/ (preset board-product) and runs its updater -h. Takes no arguments.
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
# Its output goes to the log as it comes and to a file for the prefixes line (tee to /dev/stderr
# would open a log file anew and truncate it).
mkdir -p build-logs
set +e
scripts/target-deps.sh | tee build-logs/target-deps.out
status=$?
set -e
if [ $status -eq 2 ]; then
  echo "== target suite SKIPPED: the source packages of the target's libraries cannot be fetched"
  exit 0
elif [ $status -ne 0 ]; then
  echo "== target suite FAILED: scripts/target-deps.sh (status $status)"
  exit 1
fi
export UPDATER_TARGET_PREFIXES
UPDATER_TARGET_PREFIXES=$(sed -n 's/^prefixes: //p' build-logs/target-deps.out)
# shellcheck source=lib/ccache_launcher.bash
source scripts/lib/ccache_launcher.bash

# The test configuration (CMakePresets.json: board-test, build-ppc/).
cmake --preset board-test "${launcher[@]}" >/dev/null
cmake --build --preset board-test

echo "== tests (target build: powerpc-linux-gnu under qemu-ppc)"
start=$(date +%s)
ctest --test-dir build-ppc --output-on-failure -j 2
echo "== target suite passed in $(($(date +%s) - start)) s"

# The product (board-product, build-product/): static, -O2, stripped, no simulator; it must
# build and start on the target.
echo "== board product (build-product/bin/updater)"
cmake --preset board-product "${launcher[@]}" >/dev/null
cmake --build --preset board-product
qemu-ppc build-product/bin/updater -h >/dev/null
if powerpc-linux-gnu-readelf -lW build-product/bin/updater | grep -q 'GNU_STACK.*RWE'; then
  echo "== board product FAILED: its stack is executable"
  exit 1
fi
# The product ignores UPDATER_ROOT: in a sandbox whose installed key did not sign its package,
# the test configuration refuses the package (11), while the product reads the board's own key
# folder (none on this machine) and checks the package against its manifest alone.
if [ ! -e /etc.defaults/updater/keys ]; then
  sandbox=$(mktemp -d)
  qemu-ppc build-ppc/bin/mkappliance "$sandbox/app" --wrong-key --hda1-bytes 1048576 >/dev/null
  set +e
  UPDATER_ROOT="$sandbox/app" qemu-ppc build-ppc/bin/updater --verify "$sandbox/app/volume1/upd@te" >/dev/null 2>&1
  test_config=$?
  UPDATER_ROOT="$sandbox/app" qemu-ppc build-product/bin/updater --verify "$sandbox/app/volume1/upd@te" >/dev/null 2>&1
  product=$?
  set -e
  rm -rf "$sandbox"
  if [ $test_config -ne 11 ] || [ $product -ne 0 ]; then
    echo "== board product FAILED: UPDATER_ROOT (test configuration $test_config, want 11; product $product, want 0)"
    exit 1
  fi
fi
echo "== board product: $(stat -c %s build-product/bin/updater) bytes, starts under qemu-ppc, ignores UPDATER_ROOT"
