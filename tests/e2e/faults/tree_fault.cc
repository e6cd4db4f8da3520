// Runs a command under ptrace, following every process it starts (fork, vfork, clone, exec), and
// fails one system call of the whole tree: the Nth call that changes a file, counted over all the
// processes together. The preload library reaches only our own programs; this reaches `cp`, `mv`,
// the shell and every other program the system starts. (strace's fault injection counts per
// process, so it cannot name "the 57th call of the boot".)
//
//   tree_fault NTH ERRNO REPORT -- PROGRAM ARGS...
//
// NTH 0 only counts. ERRNO 0 picks ENOSPC for calls that use space (writes, copies, allocation)
// and EIO for the others. REPORT receives "injected <call> <pid> <file>" when the fault fires and
// "calls <count>" at the end (the count of a run that stopped counting after its fault is the
// fault's number). The exit status is PROGRAM's (128 + signal when killed).
//
// Calls counted: write, pwrite64, writev, pwritev, pwritev2 to a descriptor that names a file
// (not a pipe, socket or device); open/openat with a write mode, O_CREAT or O_TRUNC, creat;
// rename, renameat, renameat2, link, linkat, symlink, symlinkat, unlink, unlinkat, mkdir, mkdirat,
// rmdir; fsync, fdatasync, truncate, ftruncate, fallocate; copy_file_range, sendfile; chmod,
// fchmod, fchmodat, chown, fchown, lchown, fchownat. The call is skipped at its entry (its number
// made invalid) and its result set to -ERRNO at its exit, so the process sees an ordinary failure.
// x86_64 only.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

struct Call {
  long nr;
  const char* name;
  int flags_arg;  // the open flags' argument, or -1
  bool fd_arg;    // a write: counted only when argument 0 names a file
  bool uses_space;
};

const Call kCalls[] = {
    {SYS_write, "write", -1, true, true},           {SYS_pwrite64, "pwrite64", -1, true, true},
    {SYS_writev, "writev", -1, true, true},         {SYS_pwritev, "pwritev", -1, true, true},
    {SYS_pwritev2, "pwritev2", -1, true, true},     {SYS_open, "open", 1, false, false},
    {SYS_openat, "openat", 2, false, false},        {SYS_creat, "creat", -1, false, false},
    {SYS_rename, "rename", -1, false, false},       {SYS_renameat, "renameat", -1, false, false},
    {SYS_renameat2, "renameat2", -1, false, false}, {SYS_link, "link", -1, false, false},
    {SYS_linkat, "linkat", -1, false, false},       {SYS_symlink, "symlink", -1, false, false},
    {SYS_symlinkat, "symlinkat", -1, false, false}, {SYS_unlink, "unlink", -1, false, false},
    {SYS_unlinkat, "unlinkat", -1, false, false},   {SYS_mkdir, "mkdir", -1, false, false},
    {SYS_mkdirat, "mkdirat", -1, false, false},     {SYS_rmdir, "rmdir", -1, false, false},
    {SYS_fsync, "fsync", -1, false, false},         {SYS_fdatasync, "fdatasync", -1, false, false},
    {SYS_truncate, "truncate", -1, false, false},   {SYS_ftruncate, "ftruncate", -1, false, false},
    {SYS_fallocate, "fallocate", -1, false, true},  {SYS_copy_file_range, "copy_file_range", -1, false, true},
    {SYS_sendfile, "sendfile", -1, false, true},    {SYS_chmod, "chmod", -1, false, false},
    {SYS_fchmod, "fchmod", -1, false, false},       {SYS_fchmodat, "fchmodat", -1, false, false},
    {SYS_chown, "chown", -1, false, false},         {SYS_fchown, "fchown", -1, false, false},
    {SYS_lchown, "lchown", -1, false, false},       {SYS_fchownat, "fchownat", -1, false, false},
};

const Call* Find(unsigned long long nr) {
  for (const Call& c : kCalls)
    if (static_cast<unsigned long long>(c.nr) == nr) return &c;
  return nullptr;
}

// What descriptor `fd` of `pid` names: a path for a file, "pipe:[..]" and the like otherwise.
std::string FdTarget(pid_t pid, unsigned long long fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%llu", pid, fd);
  char target[4096];
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return "";
  return std::string(target, static_cast<size_t>(n));
}

bool NamesAFile(const std::string& target) {
  return !target.empty() && target[0] == '/' && target.rfind("/dev/", 0) != 0 &&
         target.rfind("/proc/", 0) != 0;
}

// True when the call changes a file; `file` gets the descriptor's file for writes.
bool Counts(pid_t pid, const __ptrace_syscall_info& info, const Call& call, std::string& file) {
  if (call.fd_arg) {
    file = FdTarget(pid, info.entry.args[0]);
    return NamesAFile(file);
  }
  if (call.flags_arg >= 0) {
    const auto flags = info.entry.args[call.flags_arg];
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  }
  return true;
}

struct Tracer {
  long nth = 0;
  int error = 0;
  FILE* report = nullptr;
  long count = 0;
  bool done = false;             // the fault has fired and its result is set: stop counting
  std::map<pid_t, int> failing;  // processes inside the failed call: errno to return
  std::set<pid_t> started;       // processes past their first stop

  void Entry(pid_t pid, const __ptrace_syscall_info& info) {
    const Call* call = Find(info.entry.nr);
    std::string file;
    if (!call || !Counts(pid, info, *call, file)) return;
    if (++count != nth) return;
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return;
    regs.orig_rax = ~0ull;  // no such call: the kernel skips it
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) return;
    const int e = error ? error : call->uses_space ? ENOSPC : EIO;
    failing[pid] = e;
    std::fprintf(report, "injected %s %d %s\n", call->name, pid, file.c_str());
    std::fflush(report);
  }

  void Exit(pid_t pid) {
    auto it = failing.find(pid);
    if (it == failing.end()) return;
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0) {
      regs.rax = static_cast<unsigned long long>(-static_cast<long long>(it->second));
      ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    }
    failing.erase(it);
    done = true;
  }

  // Resumes `pid`: syscall stops while counting, plain running once the fault is done.
  void Resume(pid_t pid, int signal) const {
    const bool trace = !done || !failing.empty();
    ptrace(trace ? PTRACE_SYSCALL : PTRACE_CONT, pid, nullptr, signal);
  }
};

int Usage() {
  std::fprintf(stderr, "usage: tree_fault NTH ERRNO REPORT -- PROGRAM ARGS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[4], "--") != 0) return Usage();
  Tracer tracer;
  tracer.nth = std::strtol(argv[1], nullptr, 10);
  tracer.error = static_cast<int>(std::strtol(argv[2], nullptr, 10));
  tracer.report = std::fopen(argv[3], "w");
  if (!tracer.report) {
    std::perror(argv[3]);
    return 2;
  }

  const pid_t root = fork();
  if (root < 0) return 2;
  if (root == 0) {
    std::fclose(tracer.report);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  int status = 0;
  if (waitpid(root, &status, 0) != root || !WIFSTOPPED(status)) return 2;
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                       PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, root, nullptr, options) != 0) {
    std::perror("ptrace");
    kill(root, SIGKILL);
    return 2;
  }
  tracer.started.insert(root);
  tracer.Resume(root, 0);

  int result = 2;
  for (;;) {
    const pid_t pid = waitpid(-1, &status, __WALL);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no tracee left
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (pid == root) result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      tracer.failing.erase(pid);
      tracer.started.erase(pid);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    int signal = WSTOPSIG(status);
    if (signal == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0) {
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && !tracer.done)
          tracer.Entry(pid, info);
        else if (info.op == PTRACE_SYSCALL_INFO_EXIT)
          tracer.Exit(pid);
      }
      signal = 0;
    } else if (status >> 16 != 0) {
      signal = 0;  // fork, vfork, clone or exec event
    } else if (!tracer.started.count(pid)) {
      tracer.started.insert(pid);  // a new process's first stop
      if (signal == SIGSTOP) signal = 0;
    }
    tracer.Resume(pid, signal);
  }
  std::fprintf(tracer.report, "calls %ld\n", tracer.count);
  std::fclose(tracer.report);
  return result;
}
