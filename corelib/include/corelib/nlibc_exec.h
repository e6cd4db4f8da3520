/* Running other programs, and small process queries.
 *
 * Programs are given by absolute path (no PATH search); in a sandbox the sandbox's copy of the
 * program is run when it has one. Arguments are passed to the program as they are: no shell
 * ever sees them. Meant for a single-threaded process: a waited run changes the caller's
 * SIGCHLD action for its duration and restores it afterwards. */
#ifndef CORELIB_NLIBC_EXEC_H
#define CORELIB_NLIBC_EXEC_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs `prog` with up to four arguments (those after the first null one are ignored) and waits.
 * The child has /dev/null as its standard streams, its own session, "/" as working directory,
 * only PATH in its environment, and none of the caller's named locks. Returns the exit status
 * (0..255; 255 when the program could not be executed), or -1 with 0x2A00 when starting or
 * waiting failed or the child was ended by a signal. */
int NLIBCExec(const char* prog, const char* arg1, const char* arg2, const char* arg3,
              const char* arg4);

/* Runs `prog` with the argument vector `argv` (null-terminated; argv[0] is the child's name),
 * standard streams on /dev/null, environment unchanged. With `wait` non-zero: the exit status,
 * or -1 when it could not start or ended abnormally (a program that cannot be executed ends
 * abnormally). With `wait` zero: 0 once the child exists. Sets no error code. */
int NLIBCExecv(const char* prog, char* const argv[], int wait);

/* Runs `prog` with the arguments that follow, up to a null one (at most 30), environment
 * unchanged, as NLIBCExec otherwise, and waits at most `ulSecTimeout` seconds. A child still
 * running then gets SIGTERM and, 500 microseconds later, SIGKILL; the result is 0 and the error
 * record holds 0x2E00. Otherwise the exit status, or -1 (0x2A00 failure, 0x0D00 a zero timeout
 * or a null or empty program: nothing is started). */
int NLIBCTimedExecWithEnv(unsigned long ulSecTimeout, const char* prog, ...);

/* fork() whose child has /dev/null as its standard streams. Child's pid, 0 in the child, or -1
 * (logged, no error code). */
pid_t NLIBCProcFork(void);

/* Continues the caller in a detached grandchild: returns 1 in the calling process (after its
 * child has exited), 0 in the grandchild (standard streams on /dev/null, one second after it
 * started), -1 when the first fork fails. */
int NLIBCProcForkNoWaitChild(void);

/* Number of running processes whose process-list line ("/bin/ps", wide) contains `pattern`
 * (grep commands searching for it excluded); stores up to `capacity` of their pids in `pids`
 * (may be null when capacity is 0). -1 with 0x0D00 (bad argument) or 0x0A00 (no process list).
 * The pattern is matched here, never handed to a shell. */
int NLIBCPs(const char* pattern, pid_t* pids, int capacity);

/* 1 when NLIBCPs finds the pattern, else 0 (a null pattern sets 0x0D00). */
int NLIBCProcIsAlive(const char* pattern);

/* The unsigned decimal number at the start of the pid file; 0 when it holds none; -1 when it
 * cannot be opened (0x0D00 null path, 0x0900). */
int NLIBCProcPidFileRead(const char* path);

/* Sends `sig` to the pid of the pid file: 0, or -1 with 0x0D00 (null path, negative signal),
 * 0x0900 (no pid) or 0x8100 (kill failed). */
int NLIBCProcSignalByPidFile(const char* path, int sig);

/* 1 when signal 0 can be sent to the pid of the pid file, else 0. */
int NLIBCProcIsAliveByPidFile(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* CORELIB_NLIBC_EXEC_H */
