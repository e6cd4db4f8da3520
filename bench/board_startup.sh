#!/usr/bin/env bash
# Start-up cost of the board product under qemu-ppc: CPU time (user + system) of RUNS starts of
# `updater -h` against as many starts of a static PowerPC `cat` printing the same text from a
# file, both in this one run. The floor is what any static program pays to start under the
# emulator and write that text; what lies above it is the product's own start-up.
set -euo pipefail
usage="usage: bench/board_startup.sh [RUNS]
  Needs build-product/bin/updater (scripts/test-target.sh, or cmake --preset board-product and
  cmake --build --preset board-product; UPDATER_PRODUCT names another), powerpc-linux-gnu-gcc
  and qemu-ppc. RUNS defaults to 200.
  Prints the product's size and the CPU time of both loops and their ratio."
case ${1:-} in
  -h | --help) echo "$usage"; exit 0 ;;
  "" | *[!0-9]*) [ -z "${1:-}" ] || { echo "board_startup.sh: RUNS is a number" >&2; exit 2; } ;;
esac
runs=${1:-200}
cd "$(dirname "$0")/.."
updater=${UPDATER_PRODUCT:-build-product/bin/updater}  # another build of the product to compare
[ -x "$updater" ] || { echo "board_startup.sh: no $updater (see --help)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/cat.c" <<'C'
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char** argv) {
  char buf[4096];
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return 1;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
      if (write(1, buf, (size_t)n) != n) return 1;
    close(fd);
  }
  return 0;
}
C
powerpc-linux-gnu-gcc -static -O2 -s "$work/cat.c" -o "$work/cat"
qemu-ppc "$updater" -h > "$work/help.txt" || true

cpu() {  # CPU ticks (user + system) of "$@" run RUNS times: the children of this (sub)shell
  local before after me=$BASHPID
  before=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
  for ((i = 0; i < runs; i++)); do "$@" > /dev/null || true; done
  after=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
  echo $(( after - before ))
}
ticks=$(getconf CLK_TCK)
echo "product: $(stat -c %s "$updater") bytes (stripped), static cat: $(stat -c %s "$work/cat") bytes"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
u=$(cpu qemu-ppc "$updater" -h)
c=$(cpu qemu-ppc "$work/cat" "$work/help.txt")
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v u="$u" -v c="$c" -v t="$ticks" -v r="$runs" 'BEGIN {
  printf "updater -h:         %.2f ms CPU per start (%d starts)\n", u * 1000 / t / r, r
  printf "static cat of text: %.2f ms CPU per start\n", c * 1000 / t / r
  printf "ratio: %.2f\n", u / c }'
