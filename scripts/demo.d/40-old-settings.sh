#!/usr/bin/env bash
# The boot-time upgrade from an old build on an appliance that still carries old configuration:
# time zone and time service, name services, static name server, recycle bins on the shares
# (through the share database and the smb.conf dump), warning levels, NFSv4, backup tasks, LUN
# backup destinations, folder backup markers, and the event logs kept as ring files.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${UPDATER_BIN_DIR:-$PWD/build/bin}
box=$(mktemp -d /tmp/demo-settings-XXXXXX)
before=$(mktemp -d /tmp/demo-settings-before-XXXXXX)
log=$box/.syslog
trap 'rm -rf "$box" "$before"' EXIT

source scripts/demo.d/as_user.bash

[[ -x $bin/mkappliance ]] || { echo "(mkappliance not built: section skipped)"; exit 0; }
"$bin/mkappliance" "$box" >/dev/null
mkdir -p "$box/tmp" "$box/var/log" "$box/etc/sysconfig" "$box/etc/nfs" "$box/usr/kivo/etc/lunbkp"

# ---- old configuration, as builds before 2173 left it (replacing the appliance's own values)
sed -i -E '/^(timezone|[a-z_]+_warning_percent)=/d' "$box/etc/kivoinfo.conf"
cat >>"$box/etc/kivoinfo.conf" <<'CONF'
timezone="Taipei"
run_ntpdate="yes"
cifs_recycle_bin_enabled="yes"
domain_dns="10.0.0.53"
ldapbinded="yes"
usb_disk_warning_percent="5"
sdcard_warning_percent="6"
esata_disk_warning_percent="7"
usb_partition_warning_percent="15"
sdcard_partition_warning_percent="16"
esata_partition_warning_percent="17"
CONF
mkdir -p "$box/usr/share/zoneinfo/Timezone"
printf 'TZif2 Taipei\n' >"$box/usr/share/zoneinfo/Timezone/Taipei"
printf 'Taipei=CST-8\n' >"$box/usr/share/zoneinfo/Timezone/tzlist"
printf 'driftfile /var/lib/ntp/drift\nserver time.example.net\nserver pool.example.net\nlogfile /var/log/ntp.log\nincludefile /etc/ntp.conf.pool\n' >"$box/etc/ntp.conf"
printf 'server 0.pool.example.net\n' >"$box/etc/ntp.conf.pool"
printf '0 4 * * * root /usr/sbin/ntpdate -s time.example.net\n' >>"$box/etc/crontab"
printf 'passwd: files winbind\nshadow: files\ngroup: files winbind\nhosts: files dns\n' >"$box/etc/nsswitch.conf"
printf 'nfs_enable=yes\n' >"$box/etc/nfs/kivo_nfs_conf"
cat >"$box/usr/kivo/etc/smb.conf" <<'CONF'
[global]
	workgroup=WORKGROUP
	server string=KivoStation
[photo]
	path=/volume1/photo
	comment="Photos"
	read list=nobody,alice,bob,nobody
	write list=nobody,bob,carol,nobody
	guest ok=yes
[video]
	path=/volume1/video
	encryption=hide
[backup]
	path=/volume1/backup
CONF
printf '[daily]\n\tbkp_shares="photo,video"\n\tdest="/volume1/backup"\n' >"$box/etc/kivolocalbkp.conf"
printf '[lun1]\n\tdest_type=0\n\tfull_path=backup/luns\n[lun2]\n\tdest_type=1\n' >"$box/usr/kivo/etc/lunbkp/lunbkptask.conf"
# A folder backup destination whose archive database lists a sub-folder of photo.
mkdir -p "$box/volume1/photo/2024" "$box/volume1/video" "$box/volume1/backup/daily/@app" "$box/volume1/backup/daily/photo/2024"
: >"$box/volume1/backup/daily/kivobkpinfo.db"
if command -v sqlite3 >/dev/null; then
  sqlite3 "$box/volume1/backup/daily/@app/_Kivo_NetShareArchive.db" \
    "create table share_archive_tb (path text); insert into share_archive_tb values ('/volume1/photo/2024'), ('/volume1/photo');"
fi
# An event log kept as a ring file (big-endian fields), and the event text catalogue.
mkdir -p "$box/usr/kivo/kivosdk/texts/enu"
printf '[11100000]\n11100001="@1 logged in from @2"\n' >"$box/usr/kivo/kivosdk/texts/enu/events"
be16() { printf "\\x$(printf %02x $(($1 >> 8)))\\x$(printf %02x $(($1 & 255)))"; }
be32() { be16 $(($1 >> 16)); be16 $(($1 & 65535)); }
record() {  # level time user ip
  local body_len=$((22 + ${#3} + ${#3} + ${#4}))
  be16 $((body_len + 2)); be16 "$1"; be32 "$2"; be16 0; be16 ${#3}; be32 $((0x11100001))
  be16 ${#3}; be16 ${#4}; be16 0; be16 0; printf '%s%s%s' "$3" "$3" "$4"
}
{
  printf 'HEADER..'; be32 16; be32 $((16 + 2 * (24 + 5 + 5 + 8)))
  record 1 1700000000 alice 10.0.0.2
  record 3 1700000060 admin 10.0.0.9
} >"$box/var/log/kivosys.log"

printf 'majorversion="4"\nminorversion="0"\nbuildphase="0"\nbuildnumber="2100"\n' >"$box/tmp/VERSION.before"
(cd "$box" && tar --exclude=./.board -cf - .) | tar -C "$before" -xf -

echo "== updater -c before_service_start -p /tmp/VERSION.before (old configuration of build 2100)"
status=0
UPDATER_ROOT=$box UPDATER_LOG=$log as_user "$bin/updater" -c before_service_start -p /tmp/VERSION.before || status=$?
echo "exit status: $status"
echo "log lines of these steps:"
grep -E 'settings|backup|logs|zoneinfo|Log Convert' "$log" | sed 's/^/  /' | head -n 30 || true
echo "what it changed:"
for f in etc/kivoinfo.conf etc/ntp.conf etc/crontab etc/nsswitch.conf etc/nfs/kivo_nfs_conf \
  etc/kivolocalbkp.conf usr/kivo/etc/lunbkp/lunbkptask.conf usr/kivo/etc/smb.conf; do
  diff -u "$before/$f" "$box/$f" 2>/dev/null | sed "s#$before/##; s#$box/##; s/^/  /" | head -n 70 || true
done
for f in etc/TZ etc/sysconfig/clock etc/resolv.conf var/log/kivolog/kivosys.log; do
  echo "  new /$f:"
  sed 's/^/    /' "$box/$f" 2>/dev/null || echo "    (none)"
done
echo "  ring file /var/log/kivosys.log: $([[ -e $box/var/log/kivosys.log ]] && echo still there || echo removed)"
echo "share database: $(ls -a "$box/tmp" | grep kivoshare || echo none)"
if command -v db_dump185 >/dev/null; then
  echo "db_dump185 reads it: $(db_dump185 "$box/tmp/.db.kivoshare.3827" | grep -c . ) lines"
fi
echo "folder backup marker: $(ls -l "$box/volume1/backup/daily/photo/2024/.MetaUpdate" 2>/dev/null || echo none)"
echo "kernel time zone (recorded in the sandbox): $(cat "$box/.board/timezone" 2>/dev/null || echo none)"
