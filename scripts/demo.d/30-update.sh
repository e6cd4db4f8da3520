#!/usr/bin/env bash
# The main job: a full system update of a sandbox appliance from its package folder, as the web
# installer starts it, with the progress bar it draws from /tmp/update.progress; then the result
# (exit code, update log, FIS directory before and after, files on the update volume) and the
# boot-time configuration upgrade of the new build at each stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${UPDATER_BIN_DIR:-$PWD/build/bin}
box=$(mktemp -d /tmp/demo-update-XXXXXX)
log=$box/.syslog
trap 'rm -rf "$box"' EXIT

# Unprivileged, on a sandbox owned by that user, as the tests run it: an escaping path fails.
source scripts/demo.d/as_user.bash
fis() {
  if [[ -x $bin/flashsim ]]; then
    "$bin/flashsim" --root "$box" print | sed 's/^/  /'
  else
    echo "  (flashsim not built)"
  fi
}

echo "== a sandbox appliance: installed 4.0.0.1000, patch package 4.1.0.1200 in /volume1/upd@te"
pkg=$("$bin/mkappliance" "$box" --hda1-bytes $((96 * 1024 * 1024)) --zimage-bytes $((2 * 1024 * 1024 + 300000)) \
  --rd-bytes $((3 * 1024 * 1024)))
ls -l "$pkg" | sed 's/^/  /'
echo
echo "== FIS directory before"
fis
echo
echo "== cd /volume1/upd@te && ./updater   (progress from /tmp/update.progress)"
: >"$box/tmp/update.progress"
chown 65534:65534 "$box/tmp/update.progress" 2>/dev/null || true
status=0
(
  cd "$pkg"
  UPDATER_ROOT=$box UPDATER_LOG=$log as_user ./updater >"$box/.output" 2>&1
) &
updater=$!
"$bin/progressview" "$box/tmp/update.progress" "$updater"
wait "$updater" || status=$?
echo "exit code: $status    last progress value: [$(cat "$box/tmp/update.progress")]"
echo
echo "== update log (/var/log/kivoupdate.log)"
sed 's/^/  /' "$box/var/log/kivoupdate.log"
echo
echo "== FIS directory after"
fis
echo
echo "== the update volume (/volume1) and the boot folder copy (/.kivo/patch)"
(cd "$box/volume1" && find . -maxdepth 2 | sort | sed 's/^/  /')
ls -l "$box/.kivo/patch" | sed 's/^/  /'
echo
echo "== what the update logged (the flash and package steps)"
grep -E 'Finish updating|skip updating|Decompress|Move hda1|successfully backup|Congratulation|Upgrade from' "$log" |
  sed 's/^[0-9]* /  /'

# At the next boot the boot scripts run the configuration upgrade at each stage, with the
# version file of the system as it was before the update.
cp "$box/etc.defaults/VERSION" "$box/tmp/VERSION.before"
printf 'majorversion="4"\nminorversion="1"\nbuildphase="0"\nbuildnumber="1200"\n' >"$box/etc.defaults/VERSION"
snapshot=$(mktemp -d /tmp/demo-update-snap-XXXXXX)
trap 'rm -rf "$box" "$snapshot"' EXIT
for stage in before_network_start before_space_assemble before_scemd_start before_service_start; do
  echo
  echo "== boot: updater -c $stage -p /tmp/VERSION.before"
  rm -rf "$snapshot/before" && mkdir -p "$snapshot/before"
  (cd "$box" && tar --exclude=./.syslog --exclude=./.board --exclude=./volume1 -cf - .) | tar -C "$snapshot/before" -xf -
  : >"$log"
  status=0
  UPDATER_ROOT=$box UPDATER_LOG=$log as_user "$bin/updater" -c "$stage" -p /tmp/VERSION.before || status=$?
  echo "exit status: $status"
  echo "what it changed:"
  (cd "$snapshot/before" && diff -ru --exclude=.syslog --exclude=.board --exclude=lock --exclude=volume1 \
    --exclude=update.progress --exclude=kivoupdate.log . "$box") 2>/dev/null |
    sed "s#$box#.#g; s/^/  /" | grep -v '^  diff -ru' | head -n 40 || true
done
