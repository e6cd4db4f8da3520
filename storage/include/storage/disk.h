/* Disk names: which port a disk sits on, and its number, kind and partition. */
#ifndef STORAGE_DISK_H
#define STORAGE_DISK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Port codes of external_disk_port_check. */
enum {
  DISK_PORT_UNKNOWN = 0,
  DISK_PORT_INTERNAL = 1,
  DISK_PORT_ESATA = 2,
  DISK_PORT_EUNIT = 3,
  DISK_PORT_USB = 4,
  DISK_PORT_BOOT = 5,
  DISK_PORT_ISD = 6,
  DISK_PORT_CACHE = 7,
  DISK_PORT_NONE = 8
};

/* Disk kind masks (also the volume kinds). */
enum {
  DISK_KIND_INTERNAL = 0x01,
  DISK_KIND_EUNIT = 0x02,
  DISK_KIND_USB = 0x04,
  DISK_KIND_ESATA = 0x08,
  DISK_KIND_CACHE = 0x20
};

/* Output of disk_path_parse. */
typedef struct _tag_DISK_PATH_INFO_ {
  int diskNumber;      /* 1-based disk letter, or position inside an expansion unit */
  int diskKind;        /* DISK_KIND_* */
  int unitLetter;      /* expansion-unit disks: 1-based first letter; else 0 */
  int partitionNumber; /* number ending the name; 0 without one; -1 when the name cannot be split */
} DISK_PATH_INFO;

/* Port code (DISK_PORT_*) of a disk or partition path such as "sdc" or "/dev/sdc3". The port
 * masks of "/etc.defaults/kivoinfo.conf" are loaded on first use. */
int external_disk_port_check(const char* szPath);

/* Splits a partition name into its letter part (into szDisk, at most size - 1 characters) and
 * its number: the number, 0 when the name has none, -1 when the name starts with a digit 1-9
 * (and, with 0x0D00, for NULL arguments or size < 1). */
int disk_partition_num_get(const char* szPart, char* szDisk, int size);

/* Copies the name cut at its first digit ("sdc3" -> "sdc"). 0 or -1. */
int disk_partition_num_remove(const char* szPartPath, char* szDiskPath, int size);

/* Fills *pInfo for a disk path. 0, or -1 (NULL arguments: 0x0D00; a disk on no known port). */
int disk_path_parse(const char* szPath, DISK_PATH_INFO* pInfo);

/* The 0-based position of a disk in its expansion unit, with the unit's display name (such as
 * "DX510-1") written into szName; -1 when the board has no expansion units or no unit holds it. */
int disk_eunit_name_get(const char* szDevPath, char* szName, int size);

#ifdef __cplusplus
}
#endif

#endif /* STORAGE_DISK_H */
