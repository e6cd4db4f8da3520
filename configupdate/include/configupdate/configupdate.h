/* The migration engine: brings configuration files written by older builds into the form the
 * running build expects, by calling the steps of two constant tables selected by the build
 * number the system had before the upgrade and by the stage of the boot sequence. */
#ifndef CONFIGUPDATE_CONFIGUPDATE_H
#define CONFIGUPDATE_CONFIGUPDATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stage of the boot sequence, from the stage word of the command line. */
typedef int32_t ConfigUpdateStage;
enum {
  CONFIG_UPDATE_BEFORE_NETWORK_START = 1,  /* "before_network_start" */
  CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE = 2, /* "before_space_assemble" */
  CONFIG_UPDATE_BEFORE_SCEMD_START = 3,    /* "before_scemd_start" (no row uses it) */
  CONFIG_UPDATE_BEFORE_SERVICE_START = 4,  /* "before_service_start" */
  CONFIG_UPDATE_ALL = 5                    /* "all": every stage at once */
};

typedef struct ConfigUpdateInfo {
  int32_t buildNumber;      /* build before the upgrade; compared as unsigned; never 0 */
  int32_t smallFixNumber;   /* its small-fix level, -1 when the version file has none */
  ConfigUpdateStage stage;
} ConfigUpdateInfo;

/* A migration step: no arguments, everything it needs it reads from the file system. A negative
 * result means it failed. A step must leave a file it already converted unchanged, because it
 * runs again at every later matching start. */
typedef int (*ConfigUpdateStep)(void);

/* One table row. buildNumber 0: the row runs at every start of its stage. Any other N: it runs
 * when the system is upgraded from build N or an earlier one. */
typedef struct ConfigUpdateEntry {
  uint32_t buildNumber;
  ConfigUpdateStep step;
  ConfigUpdateStage stage;
} ConfigUpdateEntry;

/* The two tables, each ended by the row {0, NULL, CONFIG_UPDATE_ALL}. The build table runs
 * first; the start-up table holds only every-boot rows. */
extern const ConfigUpdateEntry gConfigUpdateBuildTable[];
extern const ConfigUpdateEntry gConfigUpdateStartupTable[];

/* Fills `info` from the "buildnumber" (and "smallfixnumber") of the key/value file `versionFile`
 * and from the stage word, compared exactly. 0, or -1 (logged) for a null argument, an unknown
 * stage word, or a build number that is missing, unreadable or 0. */
int ConfigUpdateInfoGet(const char* versionFile, const char* stageWord, ConfigUpdateInfo* info);

/* Calls, in table order, the step of every row that qualifies for the old build number and the
 * stage (CONFIG_UPDATE_ALL skips the stage test). A failing step never stops the run. 0 when
 * every step that ran succeeded, -1 when at least one failed. */
int ConfigUpdateTableRun(uint32_t buildNumber, ConfigUpdateStage stage,
                         const ConfigUpdateEntry* table);

/* The configuration-upgrade mode (-c stage word, -p version file): both tables for that stage,
 * the start-up table also after a failure in the build table. 0, or -1 when the version file or
 * the stage word is refused (nothing runs) or when a step failed. */
int ConfigUpdateModeRun(const char* versionFile, const char* stageWord);

/* The migration at the end of a system update: the build table for stage "all" against the
 * running system's "/etc.defaults/VERSION". 0 when it ran (a failing step is logged as
 * "faile to do config update" and does not count), -1 when the version file was refused and
 * nothing ran. */
int ConfigUpdateAfterUpdate(void);

#ifdef __cplusplus
}

namespace configupdate {
// The two entries above with the tables given (tests run them on tables of their own).
int RunMode(const char* versionFile, const char* stageWord, const ConfigUpdateEntry* buildTable,
            const ConfigUpdateEntry* startupTable);
int RunAfterUpdate(const ConfigUpdateEntry* buildTable);
}  // namespace configupdate
#endif

#endif /* CONFIGUPDATE_CONFIGUPDATE_H */
