/* Version records of the installed system and of a patch package, and the gates an update must
 * pass: both major versions above 1, the installed system not below the upgrade floors, a newer
 * (or, where allowed, equal) build number, and the same model ("unique").
 *
 * Codes reported through `err` become exit codes of the system update: 6 installed version
 * unreadable or invalid, 7 patch VERSION missing, unreadable or invalid, 8 installed "unique"
 * unreadable, 9 patch "unique" unreadable, 10 build number not acceptable, 12 model differs,
 * 13 a major version of 1 or less, 20 installed system below an upgrade floor. */
#ifndef UPDATER_VERSION_H
#define UPDATER_VERSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  UPDT_UNIQUE_SIZE = 33, /* "unique": up to 32 characters */
  UPDT_ERR_SYSTEM_VERSION = 6,
  UPDT_ERR_PATCH_VERSION = 7,
  UPDT_ERR_SYSTEM_UNIQUE = 8,
  UPDT_ERR_PATCH_UNIQUE = 9,
  UPDT_ERR_BUILD_NUMBER = 10,
  UPDT_ERR_MODEL = 12,
  UPDT_ERR_MAJOR_VERSION = 13,
  UPDT_ERR_UPGRADE_FLOOR = 20
};

/* The patch package's "VERSION". versionNumber = majorVersion * 100 + minorVersion % 100
 * (202 stands for 2.2). The sizes are in KB, read as unsigned numbers; -1 marks a size that
 * does not fit 64 bits (or carries a sign), which the space checks refuse. */
typedef struct PatchVersion {
  char unique[UPDT_UNIQUE_SIZE];
  int32_t majorVersion;
  int32_t minorVersion;
  int32_t buildPhase;
  int32_t buildNumber;
  int32_t versionNumber;
  int64_t extractSize;        /* room needed on the system partition */
  int64_t packageExtractSize; /* room needed for the packages */
  int64_t indexdbExtractSize; /* room needed for the index database */
} PatchVersion;

/* An installed system: "unique" of its "/etc.defaults/kivoinfo.conf" and its
 * "/etc.defaults/VERSION". */
typedef struct SystemVersion {
  char unique[UPDT_UNIQUE_SIZE];
  int32_t majorVersion;
  int32_t minorVersion;
  int32_t versionNumber;
  int32_t buildNumber;
  int32_t buildPhase;
} SystemVersion;

/* Reads "<dir>/VERSION", opened without following a link. 0, or -1 with *err = 7 (file missing,
 * a link, not regular, not readable by its
 * owner, empty, a value missing or too long, build number 0 or version number below 100) or
 * 9 ("unique" unreadable). Null arguments: -1, logged, *err untouched. */
int UPDTPatchVersionGet(const char* dir, PatchVersion* version, int* err);

/* Reads the system installed under `root` ("/" for the running system, "/tmpRoot" for the one on
 * the disk). 0, or -1 with *err = 8 ("unique" unreadable) or 6 (version values unreadable or
 * invalid). Null arguments: -1, logged, *err untouched. */
int UPDTSystemVersionGet(const char* root, SystemVersion* version, int* err);

/* The version gates. `skipFloors` (network installation) skips the upgrade floors and their
 * "extramsg"; `allowEqualBuild` accepts an equal build number. 0, after writing
 * "Upgrade from version a.b.c.d to version e.f.g.h" to the update log; or -1 with *err = 13, 20
 * or 10. Null arguments: -1, logged, *err untouched. */
int UPDTVersionCheck(const SystemVersion* system, const PatchVersion* patch, int skipFloors,
                     int allowEqualBuild, int* err);

/* The model gate: the two unique strings are the same model when their first 32 characters
 * match without regard to ASCII case. 0, or -1 with *err = 12 after logging both strings.
 * Null arguments: -1, logged, *err untouched. */
int UPDTUniqueCheck(const char* systemUnique, const char* patchUnique, int* err);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_VERSION_H */
