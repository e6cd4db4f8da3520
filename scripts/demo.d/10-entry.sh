#!/usr/bin/env bash
# The program's entry: -h, then the boot-time configuration upgrade at each stage on a sandbox
# appliance, showing the update-log line, the exit status and what each stage changed.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${UPDATER_BIN_DIR:-$PWD/build/bin}
box=$(mktemp -d /tmp/demo-entry-XXXXXX)
log=$box/.syslog
trap 'rm -rf "$box"' EXIT

# Unprivileged, on a sandbox owned by that user, as the tests run it: an escaping path fails.
source scripts/demo.d/as_user.bash
run() { UPDATER_ROOT=$box UPDATER_LOG=$log as_user "$bin/updater" "$@"; }

echo "== updater -h"
if [[ -x $bin/mkappliance ]]; then
  "$bin/mkappliance" "$box" >/dev/null
else
  mkdir -p "$box/tmp" "$box/var/log" "$box/etc.defaults" "$box/initrd"
  printf 'majorversion="4"\nminorversion="1"\nbuildphase="0"\nbuildnumber="3828"\n' >"$box/etc.defaults/VERSION"
fi
mkdir -p "$box/tmp" "$box/var/log"
run -h || echo "(exit $?)"
echo "progress file: [$(cat "$box/tmp/update.progress")]"
echo "update log:    $(tail -n1 "$box/var/log/kivoupdate.log")"

# The boot scripts hand over the version file of the system as it was before the upgrade: an old
# build, so the build-numbered rows run once, at their stage.
printf 'majorversion="4"\nminorversion="0"\nbuildphase="0"\nbuildnumber="2100"\n' >"$box/tmp/VERSION.before"
snapshot=$(mktemp -d /tmp/demo-entry-snap-XXXXXX)
trap 'rm -rf "$box" "$snapshot"' EXIT
for stage in before_network_start before_space_assemble before_scemd_start before_service_start; do
  echo
  echo "== updater -c $stage -p /tmp/VERSION.before"
  rm -rf "$snapshot/before" && mkdir -p "$snapshot/before"
  (cd "$box" && tar --exclude=./.syslog --exclude=./.board -cf - .) | tar -C "$snapshot/before" -xf -
  : >"$log"
  status=0
  run -c "$stage" -p /tmp/VERSION.before || status=$?
  echo "exit status: $status"
  echo "log lines:"
  sed 's/^/  /' "$log"
  echo "what it changed:"
  (cd "$snapshot/before" && diff -ru --exclude=.syslog --exclude=.board --exclude=lock \
    --exclude=update.progress --exclude=kivoupdate.log . "$box") 2>/dev/null |
    sed "s#$box#.#g; s/^/  /" | grep -v '^  diff -ru' | head -n 60 || true
done
