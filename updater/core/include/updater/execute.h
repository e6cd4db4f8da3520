/* Running one shell command line for the update driver and the flash update. */
#ifndef UPDATER_EXECUTE_H
#define UPDATER_EXECUTE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs `cmd` as "/bin/sh -c cmd", as the C library's system() does, but tells a shell that could
 * not be started (no process slot, no memory, no /bin/sh) from one that ran: -1 then, else the
 * shell's wait status. system() reports such a failure as the status of a shell that exited with
 * 127, which no caller can tell from a command's own failure. */
int UPDTShellRun(const char* cmd);

/* Runs `cmd` through the shell (UPDTShellRun). Returns 0 when the command exited with status 0, else -1
 * after logging "UPDTExecute(<line>): failed to execute cmd=[<cmd>], ret = <status>": when the
 * shell could not be started (ret -1), when the command exited non-zero (ret = its exit status),
 * or when it was killed by a signal (ret = 128 + the signal number). A null `cmd` returns -1
 * without a log line.
 *
 * The line is run as given: a caller that puts a path from outside into it (a volume from the
 * command line, the program's own folder) passes that path through platform::ShellWord
 * (platform/shellword.h) so it stays one word. */
int UPDTExecute(const char* cmd);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_EXECUTE_H */
