#!/usr/bin/env bash
# The flash update on a simulated chip: the FIS directory before, a flash stage with a kernel
# that needs two more erase blocks (taken from the ramdisk), the FIS directory after, and a
# failed write rolled back to the old flash.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=$PWD/build/bin
box=$(mktemp -d /tmp/demo-flash-XXXXXX)
trap 'rm -rf "$box"' EXIT

# Unprivileged, on a sandbox owned by that user, as the tests run it.
source scripts/demo.d/as_user.bash
flashsim() { UPDATER_LOG=$box/.syslog as_user "$bin/flashsim" --root "$box" "$@"; }

pkg=$box/volume1/upd@te
mkdir -p "$pkg" "$box/tmp"
flashsim create
echo "== flash chip of a sandbox appliance (16 MiB NOR, 128 KiB erase blocks)"
flashsim print

# A kernel 256 KiB larger than its partition, and a ramdisk.
head -c $((5 * 1024 * 1024 + 200000)) /dev/urandom >"$pkg/zImage"
head -c $((3 * 1024 * 1024)) /dev/urandom >"$pkg/rd.bin"
echo
echo "== flash update with zImage ($(stat -c %s "$pkg/zImage") bytes) and rd.bin ($(stat -c %s "$pkg/rd.bin") bytes)"
code=0
flashsim update "$pkg" 2>/dev/null || code=$?
echo "exit status $code, progress $(cut -d: -f1,2 "$box/tmp/update.progress")"
grep -E 'NEED RESIZE|Finish updating|skip updating' "$box/.syslog" | sed 's/^[0-9]* /  /'
echo
echo "== FIS directory after the update (zImage grew by two blocks, rd.gz moved and shrank)"
flashsim print
echo "cksum of /dev/mtd1 over the image: $(head -c "$(stat -c %s "$pkg/zImage")" "$box/dev/mtd1" | cksum)"
echo "cksum of the package's zImage:     $(cksum <"$pkg/zImage")"

echo
echo "== the same again with every write of rd.gz failing: three attempts, then the roll-back"
before=$(cksum <"$box/.board/chip")
: >"$box/.syslog"
head -c $((5 * 1024 * 1024 + 300000)) /dev/urandom >"$pkg/zImage"
flashsim fault write mtd2 1 3
code=0
flashsim update "$pkg" 2>/dev/null || code=$?
echo "exit status $code"
grep -E 'Try to Update|counts failed|write file|KIVOMTDErasePartition\(/dev' "$box/.syslog" | sed 's/^[0-9]* /  /'
flashsim print >/dev/null  # folds what dd restored into the chip
echo "chip before: $before"
echo "chip after:  $(cksum <"$box/.board/chip")"
