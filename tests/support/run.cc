/*
 * Starts built programs for tests and collects their combined output. Run builds the full argument
 * list: a setpriv prefix that drops to uid/gid 65534 when the caller is root, then an emulator for
 * foreign-machine ELF programs in cross builds, then the caller's argv. It then merges the
 * environment, forks, and polls a non-blocking pipe and waitpid until the child ends or is killed
 * at the deadline. GiveToNobody prepares a folder for such an unprivileged run by handing it and
 * everything below it to that uid/gid.
 */
#include "testsupport/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testsupport/sandbox.h"

extern char** environ;

namespace testsupport {

std::string Program(const std::string& name) { return BuildDir() + "/bin/" + name; }

#ifdef UPDATER_TEST_EMULATOR
namespace {

// In a cross build the programs are the target's: without a binfmt handler the kernel cannot
// start them, so a program whose ELF header names the target's machine runs under the emulator.
bool NeedsEmulator(const std::string& path) {
  // Twenty bytes reach the ELF machine field at offsets 18 and 19; a shorter or non-ELF file never
  // gets the emulator.
  unsigned char header[20] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  if (n < sizeof header || std::memcmp(header, "\x7f" "ELF", 4) != 0) return false;
  // Byte 5 of the ELF identification is 2 for big-endian files, so the two machine bytes are
  // combined in the file's own byte order.
  const int machine = header[5] == 2 ? (header[18] << 8 | header[19]) : (header[19] << 8 | header[18]);
  return machine == UPDATER_TEST_EMULATOR_MACHINE;
}

}  // namespace
#endif

void GiveToNobody(const std::string& dir) {
  // Without root the ownership changes could not succeed, so nothing is touched.
  if (geteuid() != 0) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  // lchown changes symlinks themselves rather than their targets; errors are ignored, and the walk
  // stops at the first iterator error.
  lchown(dir.c_str(), 65534, 65534);
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    lchown(it->path().c_str(), 65534, 65534);
  // The folders above must be reachable by that user.
  for (fs::path p = fs::path(dir).parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct ::stat st {};
    // Only the others-execute bit is added to each ancestor below the filesystem root, so user
    // 65534 can pass through it without gaining read or write access.
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 0001) == 0) chmod(p.c_str(), st.st_mode | 0001);
  }
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  std::vector<std::string> full;
  // The prefix is used only when the caller is root; a non-root caller runs the program as itself
  // whatever unprivileged says.
  if (options.unprivileged && geteuid() == 0)
    full = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
#ifdef UPDATER_TEST_EMULATOR
  if (!argv.empty()) {
    // A relative program path is found from the child's working directory.
    std::string exe = argv[0];
    // NeedsEmulator opens the file from the parent's working directory, so a relative path is
    // joined to options.cwd first; e.g. cwd /tmp/x and bin/tool give /tmp/x/bin/tool.
    if (!exe.empty() && exe[0] != '/' && !options.cwd.empty()) exe = options.cwd + "/" + exe;
    if (NeedsEmulator(exe)) full.push_back(UPDATER_TEST_EMULATOR);
  }
#endif
  full.insert(full.end(), argv.begin(), argv.end());

  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Inherited variables named in options.env are dropped here and the given values appended
    // below, so e.g. PATH in options.env replaces the inherited PATH instead of appearing twice.
    if (eq != std::string::npos && options.env.count(entry.substr(0, eq))) continue;
    env_store.push_back(entry);
  }
  for (const auto& [k, v] : options.env) env_store.push_back(k + "=" + v);

  std::vector<char*> cargv, cenv;
  // cargv and cenv point into full and env_store, which must stay unchanged until execve.
  for (auto& a : full) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env_store) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int pipefd[2];
  // On failure the result keeps exit_code -1 and empty output.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    // dup2 makes copies without the close-on-exec flag, so the program keeps stdout and stderr on
    // the pipe while both original pipe ends close at exec.
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // 126 and 127 follow the shell convention for a program that could not be started: here a
    // failed chdir and a failed execve.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // The parent drops its write end, so only the child holds one.
  close(pipefd[1]);
  // Non-blocking reads let one loop both drain output and poll for exit; draining every 5 ms also
  // keeps the child from stalling on a full pipe.
  fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  int status = 0;
  char buf[4096];
  for (;;) {
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // After the deadline SIGKILL is sent on every pass until waitpid reaps the child, which then
    // reports 128 + 9.
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

}  // namespace testsupport
