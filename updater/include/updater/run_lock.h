/* One system update or boot stage at a time. The lock is an exclusive flock on a file that only
 * root can create ("/var/lock/updater.lock"); it is held until the process ends, so a run that
 * is killed leaves nothing that keeps the next one out. */
#ifndef UPDATER_RUN_LOCK_H
#define UPDATER_RUN_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the run lock, waiting up to `waitSeconds` (0: not at all) while another process holds it.
 * 0: this process holds it (also when it already did); 1: another run holds it; -1: the lock file
 * cannot be used (not a regular file of this user, or it cannot be created), after a log line. */
int UPDTRunLockTake(int waitSeconds);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_RUN_LOCK_H */
