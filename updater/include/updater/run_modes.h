/* The program's entry and the run modes it hands a run to.
 *
 * A system update or a boot stage first takes the run lock (updater/run_lock.h); a run that finds
 * it held returns 4 after the update-log line "Another update is running", having written nothing
 * else. UPDTMain then writes the first trace of the run (syslog line, progress ('A', 0), update log),
 * parses the command line into the run-wide state of updater/globals.h and runs one mode:
 * help (-h), the disk version check (-d), the configuration upgrade (-c) or the system update.
 * Its result is the exit status (modulo 256, so -1 is seen as 255). */
#ifndef UPDATER_RUN_MODES_H
#define UPDATER_RUN_MODES_H

#ifdef __cplusplus
extern "C" {
#endif

int UPDTMain(int argc, char** argv);

/* Prints the banner and the usage text on standard output. */
void UPDTHelpPrint(void);

/* The disk version check (-d): the system on the disk against the patch package in the folder
 * held in gUpdateVolume. Returns the exit code: 0, -1, or 5, 7, 9, 10, 13. */
int UPDTDiskVersionCheck(void);

/* The system update, from the package folder of `programPath` (argv[0] as invoked; without a
 * '/', "<gUpdateVolume>/upd@te"). Returns the exit code of the update. */
int UPDTSystemUpdate(const char* programPath);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_RUN_MODES_H */
