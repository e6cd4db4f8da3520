// The appliance's own tools, as small shell scripts installed into a sandbox.
#pragma once

namespace appliance::scripts {

// Each script knows its sandbox (the builder writes "root=<dir>" after the first line) and
// strips it from the paths it is given, so that it records the system's own names.
inline constexpr char kPrelude[] =
    "sys() { case \"$1\" in \"$root\"/*) printf '%s' \"${1#\"$root\"}\" ;; *) printf '%s' \"$1\" ;; esac; }\n";

inline constexpr char kSfdisk[] =
    "# sfdisk -l -uS -N<n> /dev/<disk>: the line of partition n\n"
    "n=; dev=\n"
    "for a in \"$@\"; do case \"$a\" in -N*) n=\"${a#-N}\" ;; -*) ;; *) dev=\"$a\" ;; esac; done\n"
    "sysdev=$(sys \"$dev\")\n"
    "table=\"$root/.board/sfdisk/${sysdev##*/}\"\n"
    "[ -f \"$table\" ] || { echo \"sfdisk: cannot open $sysdev\" >&2; exit 1; }\n"
    "while read -r num start size type; do\n"
    "  [ \"$num\" = \"$n\" ] && { printf '%s%s   %10s %10s  %s  Linux\\n' \"$sysdev\" \"$n\" \"$start\" \"$size\" \"$type\"; exit 0; }\n"
    "done < \"$table\"\n"
    "exit 1\n";

inline constexpr char kMount[] =
    "# mount DEVICE DIR: DIR shows the contents of .board/disks/<device name>\n"
    "[ $# -eq 2 ] || { echo 'usage: mount DEVICE DIR' >&2; exit 1; }\n"
    "sysdev=$(sys \"$1\"); sysdir=$(sys \"$2\")\n"
    "disk=\"$root/.board/disks/${sysdev##*/}\"\n"
    "[ -d \"$disk\" ] || { echo \"mount: special device $sysdev does not exist\" >&2; exit 32; }\n"
    "if [ -L \"$2\" ]; then rm -f \"$2\"; else rmdir \"$2\" 2>/dev/null || { echo \"mount: $sysdir busy\" >&2; exit 32; }; fi\n"
    "ln -s \"$disk\" \"$2\" || exit 32\n"
    "echo \"$sysdev $sysdir ext4 rw,relatime 0 0\" >> \"$root/proc/mounts\"\n";

inline constexpr char kUmount[] =
    "# umount [-f] DIR\n"
    "[ \"$1\" = -f ] && shift\n"
    "sysdir=$(sys \"$1\")\n"
    "grep -q \"^[^ ]* $sysdir \" \"$root/proc/mounts\" || { echo \"umount: $sysdir: not mounted\" >&2; exit 32; }\n"
    "grep -v \"^[^ ]* $sysdir \" \"$root/proc/mounts\" > \"$root/proc/mounts.new\"\n"
    "mv -f \"$root/proc/mounts.new\" \"$root/proc/mounts\"\n"
    "[ -L \"$1\" ] && { rm -f \"$1\"; mkdir \"$1\"; }\n"
    "exit 0\n";

inline constexpr char kHostname[] =
    "# hostname [NAME]\n"
    "if [ $# -eq 0 ]; then cat \"$root/etc/hostname\" 2>/dev/null; else echo \"$1\" > \"$root/etc/hostname\"; fi\n";

inline constexpr char kRecorder[] =
    "# records its call\n"
    "mkdir -p \"$root/var/log\"\n"
    "echo \"${0##*/} $*\" >> \"$root/var/log/appliance-tools.log\"\n"
    "exit 0\n";

// A decompressor killed by a signal: kills the updater's decompression child (its nearest
// ancestor whose name begins with "updater", which is also what in-process tests are called)
// with SIGKILL.
inline constexpr char kKilledXz[] =
    "pid=$PPID\n"
    "while [ \"$pid\" -gt 1 ]; do\n"
    "  case \"$(cat /proc/$pid/comm 2>/dev/null)\" in updater*) kill -KILL \"$pid\"; sleep 1; exit 1 ;; esac\n"
    "  pid=$(awk '{print $4}' /proc/$pid/stat 2>/dev/null || echo 1)\n"
    "done\n"
    "exit 1\n";

}  // namespace appliance::scripts
