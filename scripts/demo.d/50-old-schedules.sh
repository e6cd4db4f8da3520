#!/usr/bin/env bash
# The boot-time upgrade from build 3100 on an appliance that still keeps its schedules the old
# way: disk tests in smarttasks.info, a backup, a power-off and the automatic update as bare
# crontab lines. They become scheduled tasks of the task scheduler (the task file and one
# launcher line per task in /etc/crontab) or lines of their new programs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${UPDATER_BIN_DIR:-$PWD/build/bin}
box=$(mktemp -d /tmp/demo-schedules-XXXXXX)
before=$(mktemp -d /tmp/demo-schedules-before-XXXXXX)
log=$box/.syslog
trap 'rm -rf "$box" "$before"' EXIT

source scripts/demo.d/as_user.bash

[[ -x $bin/mkappliance ]] || { echo "(mkappliance not built: section skipped)"; exit 0; }
"$bin/mkappliance" "$box" >/dev/null
mkdir -p "$box/tmp" "$box/usr/kivo/etc" "$box/var/run"

# ---- old schedules, as builds before 3134 left them
printf 'sda\tquick\t7f\t3:30\nsdb\textend\t41\t23:05\n' >"$box/usr/kivo/etc/smarttasks.info"
printf '[daily]\n\tdest="/volume1/backup"\n[weekly]\n\tdest="/volume1/backup"\n' >"$box/etc/kivolocalbkp.conf"
cat >>"$box/etc/crontab" <<'CRON'
30	3	*	*	*	root	/usr/kivo/bin/smartctl -t short /dev/sda
0	2	*	*	1,3,5	root	/usr/kivo/bin/kivolocalbkp -a "daily"
0	23	*	*	1,2,3,4,5	root	/sbin/poweroff
0	4	*	*	0	root	/usr/kivo/bin/autoupdate.php
CRON
printf 'majorversion="4"\nminorversion="0"\nbuildphase="0"\nbuildnumber="3100"\n' >"$box/tmp/VERSION.before"
(cd "$box" && tar --exclude=./.board -cf - .) | tar -C "$before" -xf -

echo "== updater -c before_service_start -p /tmp/VERSION.before (old schedules of build 3100)"
status=0
UPDATER_ROOT=$box UPDATER_LOG=$log as_user "$bin/updater" -c before_service_start -p /tmp/VERSION.before || status=$?
echo "exit status: $status"
echo "what it changed:"
for f in etc/crontab etc/kivolocalbkp.conf; do
  diff -u "$before/$f" "$box/$f" 2>/dev/null | sed "s#$before/##; s#$box/##; s/^/  /" || true
done
echo "  smarttasks.info: $([[ -e $box/usr/kivo/etc/smarttasks.info ]] && echo still there || echo converted and removed)"
echo "  new task file /usr/kivo/etc/scheduled_tasks (name, schedule and command of each task):"
if [[ -f $box/usr/kivo/etc/scheduled_tasks ]]; then
  show() { [[ -n $id ]] && printf '    %s %-16s %-7s week=%s at %02d:%02d  cmd: %s\n' "$id" "$name" "$type" "$week" "$hour" "$min" "$cmd"; }
  id=""
  while IFS= read -r line; do
    value=${line#*=}; value=${value#\"}; value=${value%\"}
    case $line in
      \[*\]) show || true; id=$line ;;
      name=*) name=$value ;;
      type=*) type=$value ;;
      week=*) week=$value ;;
      run\ hour=*) hour=$value ;;
      run\ min=*) min=$value ;;
      cmd=*) cmd=$(printf '%s' "$value" | base64 -d) ;;
    esac
  done <"$box/usr/kivo/etc/scheduled_tasks"
  show || true
else
  echo "    (none)"
fi
echo "log lines of the conversion:"
grep -E 'sched_tasks|backend|store|crontab|failed to exec' "$log" | sed 's/^[0-9]* /  /' | head -n 20 || true
