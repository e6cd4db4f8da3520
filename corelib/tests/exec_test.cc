// Process execution: exit statuses and failures of the runners, what a child sees, the
// caller's SIGCHLD action, the time limit, the fork variants, the process list and pid files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

// A program started directly by the test, killed and reaped at the end of the scope.
class Spawned {
 public:
  // Forks and runs argv[0] by path with argv as its arguments, optionally reading stdin from
  // stdin_fd; a failed execv ends the child with 127. argv is taken by value because execv needs
  // non-const char pointers into it.
  explicit Spawned(std::vector<std::string> argv, int stdin_fd = -1) {
    pid_ = fork();
    if (pid_ == 0) {
      if (stdin_fd >= 0) dup2(stdin_fd, STDIN_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  // Kills and reaps only a process not yet reaped, since Reap sets pid_ to -1.
  ~Spawned() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  pid_t pid() const { return pid_; }
  // Waits until the program has replaced the forked copy of the test.
  void AwaitExec() const {
    const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
    // Polls every 4 ms, up to 250 times (about one second), until the command line starts with
    // "/bin/"; before execv the child still shows the test's own command line. It returns after
    // the last try even if that never happened.
    for (int i = 0; i < 250 && ReadFile(cmdline).rfind("/bin/", 0) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Reap();
  }
  // Waits for the process to end; its wait status.
  int Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Marks the process as reaped so the destructor neither kills nor waits for it again.
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ExecRun, ExitStatusAndFailures) {
  struct Case {
    const char* name;
    const char* prog;
    const char* script;
    int expected;
  } cases[] = {
      {"success", "/bin/sh", "exit 0", 0},
      {"exit status 1", "/bin/sh", "exit 1", 1},
      {"exit status 200", "/bin/sh", "exit 200", 200},
      {"killed by a signal", "/bin/sh", "kill -9 $$", -1},
      {"no such program", "/nonexistent/program", nullptr, 255},
  };
  for (const auto& c : cases) {
    // Cleared first so the check below sees only a code this call set.
    NLIBCErrSetCode(0);
    // A killed child gives -1 with NLIBC_ERR_CHILD, and a program that cannot start gives 255.
    EXPECT_EQ(NLIBCExec(c.prog, "-c", c.script, nullptr, nullptr), c.expected) << c.name;
    if (c.expected == -1) {
      EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_CHILD) << c.name;
    }
  }
  EXPECT_EQ(NLIBCExec(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

TEST(ExecRun, ArgumentsReachTheProgramAsTheyAre) {
  TempDir dir;
  const std::string out = dir / "args";
  // Arguments after the first null one are dropped; none of them passes through a shell.
  EXPECT_EQ(NLIBCExec("/bin/sh", "-c", "printf '%s|' \"$0\" \"$@\" > \"$0\"", out.c_str(),
                      "a b;$(touch x)"),
            0);
  // The output path arrives as $0 and the second argument as one word, its ';' and '$(...)' not
  // expanded.
  EXPECT_EQ(ReadFile(out), out + "|a b;$(touch x)|");
  EXPECT_EQ(NLIBCExec("/bin/sh", "-c", "test $# -eq 0", nullptr, "ignored"), 0);
}

TEST(ExecRun, ChildSeesOnlyPathNoTerminalAndRoot) {
  TempDir dir;
  const std::string out = dir / "seen";
  // Set in the test's environment so the child's empty [] shows the runner does not pass it on; it
  // is removed right after the call.
  setenv("NLIBC_TEST_SECRET", "leak", 1);
  const std::string script =
      "{ echo \"[$NLIBC_TEST_SECRET][$PATH]\"; pwd; tty; } > \"$0\"; "
      "test \"$(ps -o sid= -p $$)\" -eq $$ && echo session-leader >> \"$0\"";
  EXPECT_EQ(NLIBCExec("/bin/sh", "-c", script.c_str(), out.c_str(), nullptr), 0);
  unsetenv("NLIBC_TEST_SECRET");
  // Expected: no secret, the test's PATH, working directory /, no terminal, and a session of its
  // own whose id equals the shell's pid.
  EXPECT_EQ(ReadFile(out), "[][" + std::string(getenv("PATH")) + "]\n/\nnot a tty\nsession-leader\n");
}

// The caller's SIGCHLD action would make the kernel reap the child; the runners still get its
// exit status and leave the action as they found it.
TEST(ExecRun, CallersSigchldActionIsKeptAndRestored) {
  struct Case {
    const char* name;
    void (*handler)(int);
    int flags;
  } cases[] = {
      {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
      {"ignored", SIG_IGN, 0},
  };
  for (const auto& c : cases) {
    struct sigaction set {}, before{}, after{};
    set.sa_handler = c.handler;
    set.sa_flags = c.flags;
    sigaction(SIGCHLD, &set, &before);
    EXPECT_EQ(NLIBCExec("/bin/sh", "-c", "exit 3", nullptr, nullptr), 3) << c.name;
    EXPECT_EQ(NLIBCTimedExecWithEnv(5, "/bin/sh", "-c", "exit 4", nullptr), 4) << c.name;
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                         const_cast<char*>("exit 5"), nullptr};
    EXPECT_EQ(NLIBCExecv("/bin/sh", argv, 1), 5) << c.name;
    sigaction(SIGCHLD, &before, &after);
    EXPECT_EQ(after.sa_handler, c.handler) << c.name;
    // Only the SA_NOCLDWAIT bit is compared: it is 0 in the ignored case and set in the other.
    EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags) << c.name;
  }
}

TEST(ExecVector, WaitsOrNot) {
  TempDir dir;
  const std::string out = dir / "name";
  // argv[0] is passed unchanged.
  char* const named[] = {const_cast<char*>("custom-name"), const_cast<char*>("-c"),
                         const_cast<char*>("tr '\\0' ' ' < /proc/$$/cmdline > \"$0\"; exit 6"),
                         const_cast<char*>(out.c_str()), nullptr};
  // The third argument 1 waits and returns the exit status; the script writes its own command
  // line, where the custom argv[0] shows.
  EXPECT_EQ(NLIBCExecv("/bin/sh", named, 1), 6);
  EXPECT_EQ(ReadFile(out).rfind("custom-name -c ", 0), 0u) << ReadFile(out);

  char* const missing[] = {const_cast<char*>("missing"), nullptr};
  // With waiting, a program that cannot start gives -1, where NLIBCExec gives 255.
  EXPECT_EQ(NLIBCExecv("/nonexistent/program", missing, 1), -1);

  // Not waited for: the child outlives the call (and is left to init when the test ends).
  const auto start = Clock::now();
  char* const slow[] = {const_cast<char*>("sleep"), const_cast<char*>("3"), nullptr};
  // With 0 the call returns 0 at once: the 3-second sleep is still running when the 2-second check
  // is made.
  EXPECT_EQ(NLIBCExecv("/bin/sleep", slow, 0), 0);
  EXPECT_LT(SecondsSince(start), 2.0);
}

TEST(ExecTimed, ProgramWithinItsLimit) {
  EXPECT_EQ(NLIBCTimedExecWithEnv(5, "/bin/sh", "-c", "exit 7", nullptr), 7);
  EXPECT_EQ(NLIBCTimedExecWithEnv(5, "/bin/sh", "-c", "kill -9 $$", nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_CHILD);
  // As with NLIBCExec, a program that cannot start gives 255.
  EXPECT_EQ(NLIBCTimedExecWithEnv(5, "/nonexistent/program", nullptr), 255);
  // At most 30 arguments: "-c", the script, $0 and 27 more of the 32 given here.
  EXPECT_EQ(NLIBCTimedExecWithEnv(5, "/bin/sh", "-c", "exit $#", "0", "1", "2", "3", "4", "5",
                                  "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
                                  "17", "18", "19", "20", "21", "22", "23", "24", "25", "26",
                                  "27", "28", "29", "30", "31", nullptr),
            27);
  // The environment is passed on unchanged.
  setenv("NLIBC_TIMED_VAR", "kept", 1);
  // Unlike NLIBCExec, whose child saw only PATH, this runner lets the test's variable through.
  EXPECT_EQ(NLIBCTimedExecWithEnv(5, "/bin/sh", "-c", "test \"$NLIBC_TIMED_VAR\" = kept",
                                  nullptr),
            0);
  unsetenv("NLIBC_TIMED_VAR");
}

TEST(ExecTimed, SleepingProgramEndsAtItsLimit) {
  struct Case {
    const char* name;
    unsigned long limit;
    std::vector<const char*> argv;
    const char* leftover;  // what must not be running afterwards
  } cases[] = {
      {"program", 2, {"/bin/sleep", "10.125"}, "sleep 10.125"},
      // The limit also ends what a script started.
      {"script", 1, {"/bin/sh", "-c", "sleep 10.375; :"}, "sleep 10.375"},
  };
  // The fractional sleep times give each case a distinct command line for NLIBCPs to look for
  // afterwards.
  for (const auto& c : cases) {
    const auto start = Clock::now();
    NLIBCErrSetCode(0);
    // The variadic call needs its arguments written out, so the case's argument count picks the
    // form.
    const int result =
        c.argv.size() == 2
            ? NLIBCTimedExecWithEnv(c.limit, c.argv[0], c.argv[1], nullptr)
            : NLIBCTimedExecWithEnv(c.limit, c.argv[0], c.argv[1], c.argv[2], nullptr);
    const double elapsed = SecondsSince(start);
    // Reaching the limit returns 0 with NLIBC_ERR_TIMEOUT rather than an exit status.
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_TIMEOUT) << c.name;
    // At least the limit less 50 ms and under it plus 1.5 s: for the script case, between 0.95 and
    // 2.5 s.
    EXPECT_GE(elapsed, static_cast<double>(c.limit) - 0.05) << c.name;
    EXPECT_LT(elapsed, static_cast<double>(c.limit) + 1.5) << c.name;
    // For the script the sleep is a child of the shell, so the limit must end it as well as the
    // shell.
    EXPECT_EQ(NLIBCPs(c.leftover, nullptr, 0), 0) << c.name;
  }
}

TEST(ExecTimed, AnotherChildEndingDoesNotEndTheWait) {
  // Another child of the test, ending after 0.2 s, well before the 1-second limit.
  Spawned other({"/bin/sleep", "0.2"});
  const auto start = Clock::now();
  EXPECT_EQ(NLIBCTimedExecWithEnv(1, "/bin/sleep", "10.625", nullptr), 0);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_TIMEOUT);
  // Under 2.5 s: the call still timed out at its own limit although the other child had exited
  // long before.
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_TRUE(WIFEXITED(other.Reap()));
}

TEST(ExecTimed, BadArgumentsStartNothing) {
  testsupport::LogCapture log;
  struct Case {
    unsigned long limit;
    const char* prog;
    const char* condition;
  } cases[] = {
      {0, "/bin/true", "0 < ulSecTimeout"},
      {5, nullptr, "((void *)0) != szfProg"},
      {5, "", "0 != *szfProg"},
  };
  // Each bad argument fails before anything starts and logs the failed condition text followed by
  // "=[0]".
  for (const auto& c : cases) {
    NLIBCErrSetCode(0);
    EXPECT_EQ(NLIBCTimedExecWithEnv(c.limit, c.prog, nullptr), -1) << c.condition;
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER) << c.condition;
    EXPECT_TRUE(log.Contains("Invaild Argument (" + std::string(c.condition) + ")=[0]"))
        << c.condition;
  }
}

// Without a free descriptor nothing can start: the runners fail cleanly and leave the caller's
// SIGCHLD action as it was. Run in a forked copy of the test, whose descriptors are used up.
TEST(ExecTimed, NoDescriptorsLeftStartsNothing) {
  // Forked so the used-up descriptors and the custom handler stay in the child; its exit status
  // carries the failed checks as bits.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct sigaction custom {}, after{};
    custom.sa_handler = [](int) {};
    sigaction(SIGCHLD, &custom, nullptr);
    // Opens /dev/null until open fails, leaving no free descriptor.
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    int failures = 0;
    // Bit 1: the timed runner must fail with NLIBC_ERR_CHILD; bit 2: NLIBCPs must fail with
    // NLIBC_ERR_READ; bit 4: the custom handler must be back in place.
    if (NLIBCTimedExecWithEnv(5, "/bin/true", nullptr) != -1 || NLIBCErrGet() != NLIBC_ERR_CHILD) {
      failures |= 1;
    }
    if (NLIBCPs("sleep", nullptr, 0) != -1 || NLIBCErrGet() != NLIBC_ERR_READ) failures |= 2;
    sigaction(SIGCHLD, nullptr, &after);
    if (after.sa_handler != custom.sa_handler) failures |= 4;
    _exit(failures);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}

TEST(ExecFork, ChildStreamsAreNull) {
  // The child of NLIBCProcFork must have descriptors 0, 1 and 2 on the null device, checked by
  // device number and type.
  const pid_t pid = NLIBCProcFork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct stat stream {}, null {};
    bool ok = stat("/dev/null", &null) == 0;
    for (int fd = 0; fd <= 2; ++fd) {
      ok = ok && fstat(fd, &stream) == 0 && stream.st_rdev == null.st_rdev &&
           S_ISCHR(stream.st_mode);
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExecFork, NoWaitChildGoesOnInADetachedGrandchild) {
  TempDir dir;
  const std::string out = dir / "grandchild";
  const pid_t caller = getpid();
  // Returns 1 in the caller; the branch for 0 runs in the detached grandchild, whose parent is no
  // longer the caller.
  const int result = NLIBCProcForkNoWaitChild();
  if (result == 0) {
    const std::string text = std::to_string(getppid() != caller) + " " +
                             std::to_string(isatty(STDOUT_FILENO) == 0) + "\n";
    // Written under a temporary name and renamed, so the polling below never reads a half-written
    // file.
    const int fd = open((out + ".tmp").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0 && write(fd, text.data(), text.size()) > 0) rename((out + ".tmp").c_str(), out.c_str());
    _exit(0);
  }
  EXPECT_EQ(result, 1);
  // Waits up to 300 times 20 ms, six seconds, for the grandchild's file.
  for (int i = 0; i < 300 && !testsupport::FileExists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ReadFile(out), "1 1\n");  // not our child, no terminal
}

TEST(ExecPs, FindsProcessesByTheirCommandLine) {
  // Two sleeps with the same command line; the destructors kill whichever is still running.
  Spawned one({"/bin/sleep", "30.0101"});
  Spawned two({"/bin/sleep", "30.0101"});
  // Until execv replaces the forked copy its command line is the test's, which the pattern would
  // not match.
  one.AwaitExec();
  two.AwaitExec();
  pid_t pids[4] = {};
  // Returns the count and fills pids in no fixed order, hence either order is accepted.
  EXPECT_EQ(NLIBCPs("sleep 30.0101", pids, 4), 2);
  EXPECT_TRUE((pids[0] == one.pid() && pids[1] == two.pid()) ||
              (pids[0] == two.pid() && pids[1] == one.pid()));
  pid_t first[1] = {};
  EXPECT_EQ(NLIBCPs("sleep 30.0101", first, 1), 2);  // counted beyond the room
  EXPECT_TRUE(first[0] == one.pid() || first[0] == two.pid());
  EXPECT_EQ(NLIBCProcIsAlive("sleep 30.0101"), 1);
  one.Kill();
  EXPECT_EQ(NLIBCPs("sleep 30.0101", nullptr, 0), 1);
  // No list file named after the test's pid is left in /tmp.
  EXPECT_FALSE(testsupport::FileExists("/tmp/tempNLIBCPs" + std::to_string(getpid())));
}

TEST(ExecPs, GrepSearchingForThePatternIsNotAMatch) {
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  // grep reads the pipe as stdin and blocks on it, staying alive with the pattern in its own
  // command line.
  Spawned grep({"/bin/grep", "zz-only-in-grep-77"}, feed[0]);
  close(feed[0]);
  grep.AwaitExec();
  EXPECT_EQ(NLIBCProcIsAlive("zz-only-in-grep-77"), 0);
  close(feed[1]);
}

TEST(ExecPs, PatternIsNeverRunByAShell) {
  TempDir dir;
  const std::string marker = dir / "ran";
  // Quotes and a command substitution that would create the marker if the pattern reached a shell.
  const std::string pattern = "'; touch " + marker + "; echo '$(touch " + marker + ")";
  EXPECT_EQ(NLIBCPs(pattern.c_str(), nullptr, 0), 0);
  EXPECT_FALSE(testsupport::FileExists(marker));
}

TEST(ExecPs, Failures) {
  EXPECT_EQ(NLIBCPs(nullptr, nullptr, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCPs("x", nullptr, 2), -1);
  // NLIBCProcIsAlive reports 0 on a null pattern yet still sets NLIBC_ERR_BAD_PARAMETER.
  EXPECT_EQ(NLIBCProcIsAlive(nullptr), 0);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  testsupport::SandboxRoot root;  // no /tmp for the list file in this sandbox
  EXPECT_EQ(NLIBCPs("sleep", nullptr, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_READ);
}

TEST(ExecPidFile, ReadsTheLeadingNumber) {
  TempDir dir;
  struct Case {
    const char* content;
    int pid;
  } cases[] = {
      {"123\n", 123}, {"  42 trailing", 42}, {"77", 77}, {"abc\n", 0}, {"", 0}, {"-5\n", 0},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(dir / "x.pid", c.content);
    // Leading spaces are skipped and text after the number ignored; no digits, an empty file or a
    // minus sign give 0, and a missing file gives -1.
    EXPECT_EQ(NLIBCProcPidFileRead((dir / "x.pid").c_str()), c.pid) << c.content;
  }
  EXPECT_EQ(NLIBCProcPidFileRead((dir / "missing.pid").c_str()), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
}

TEST(ExecPidFile, SignalsAndAsksTheProcess) {
  TempDir dir;
  const std::string pidFile = dir / "daemon.pid";
  Spawned daemon({"/bin/sleep", "30"});
  testsupport::WriteFile(pidFile, std::to_string(daemon.pid()) + "\n");
  EXPECT_EQ(NLIBCProcIsAliveByPidFile(pidFile.c_str()), 1);
  // Sends SIGTERM to the pid read from the file; the reaped status shows the sleep was ended by
  // it.
  EXPECT_EQ(NLIBCProcSignalByPidFile(pidFile.c_str(), SIGTERM), 0);
  const int status = daemon.Reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Once reaped the pid is gone, so the file reports not alive and a second signal fails with
  // NLIBC_ERR_SIGNAL.
  EXPECT_EQ(NLIBCProcIsAliveByPidFile(pidFile.c_str()), 0);
  EXPECT_EQ(NLIBCProcSignalByPidFile(pidFile.c_str(), SIGTERM), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_SIGNAL);
}

TEST(ExecPidFile, SignalFailures) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* content;  // null: no file
    int sig;
    int code;
  } cases[] = {
      {"negative signal", "1\n", -1, NLIBC_ERR_BAD_PARAMETER},
      {"no file", nullptr, SIGHUP, NLIBC_ERR_OPEN},
      {"no number", "none\n", SIGHUP, NLIBC_ERR_OPEN},
      // pid 0 would be the caller's own process group
      {"pid zero", "0\n", SIGHUP, NLIBC_ERR_OPEN},
  };
  // A negative signal is refused as a bad parameter even with a usable pid in the file; a missing
  // file, no number and pid 0 all fail as NLIBC_ERR_OPEN.
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    if (c.content != nullptr) testsupport::WriteFile(path, c.content);
    EXPECT_EQ(NLIBCProcSignalByPidFile(path.c_str(), c.sig), -1) << c.name;
    EXPECT_EQ(NLIBCErrGet(), c.code) << c.name;
  }
  EXPECT_EQ(NLIBCProcSignalByPidFile(nullptr, SIGHUP), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCProcIsAliveByPidFile((dir / "none").c_str()), 0);
}

TEST(ExecPidFile, SandboxRecordsTheSignalInsteadOfSendingIt) {
  testsupport::SandboxRoot root;
  Spawned daemon({"/bin/sleep", "30"});
  root.Write("/var/run/crond.pid", std::to_string(daemon.pid()) + "\n");
  EXPECT_EQ(NLIBCProcSignalByPidFile("/var/run/crond.pid", SIGHUP), 0);
  // The signal is recorded as "pid number" in the sandbox's signal file, SIGHUP as 1, and the
  // sleep keeps running.
  EXPECT_EQ(root.Read("/.board/signals"), std::to_string(daemon.pid()) + " 1\n");
  EXPECT_EQ(NLIBCProcIsAliveByPidFile("/var/run/crond.pid"), 1);  // still running
}

}  // namespace
