// LD_PRELOAD library that makes the Nth call of one kind of file operation fail, so a test can
// walk N over every such call a writer makes.
//
//   FAULT_CALL   open | write | fsync | rename | mkstemp | chown
//   FAULT_NTH    which call of that kind fails (1 = the first)
//   FAULT_ERRNO  errno of the failure (number; default ENOSPC)
//   FAULT_ARMED  1: count from process start; otherwise counting starts at fault_arm()
//   FAULT_REPORT file that receives one line "injected <call> <nth>" when the fault fires
//
// Only the process started with these variables counts: they and LD_PRELOAD are removed from its
// environment at its first counted call, so the commands it runs work normally (and a sanitizer
// build of this library is never loaded into a program built without the sanitizer).
//
// stdio writes reach the disk at fflush/fclose: those count as "write", and a failure there
// discards the buffered data, as a full disk would.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { kOpen, kWrite, kFsync, kRename, kMkstemp, kChown, kNone };
const char* const kKindNames[] = {"open", "write", "fsync", "rename", "mkstemp", "chown"};

struct State {
  bool initialised = false;
  bool armed = false;
  Kind kind = kNone;
  long nth = 0;
  long count = 0;
  int error = ENOSPC;
  const char* report = nullptr;
};
State state;

void Init() {
  if (state.initialised) return;
  state.initialised = true;
  unsetenv("LD_PRELOAD");
  const char* call = getenv("FAULT_CALL");
  const char* nth = getenv("FAULT_NTH");
  if (!call || !nth) return;
  for (int k = 0; k < kNone; ++k)
    if (strcmp(call, kKindNames[k]) == 0) state.kind = static_cast<Kind>(k);
  state.nth = strtol(nth, nullptr, 10);
  if (const char* e = getenv("FAULT_ERRNO")) state.error = static_cast<int>(strtol(e, nullptr, 10));
  state.report = getenv("FAULT_REPORT");
  const char* armed = getenv("FAULT_ARMED");
  state.armed = armed && strcmp(armed, "1") == 0;
  static const char* const kNames[] = {"FAULT_CALL", "FAULT_NTH", "FAULT_ERRNO", "FAULT_ARMED"};
  for (const char* name : kNames) unsetenv(name);
}

void Report() {
  if (!state.report) return;
  // Raw system calls: this must not recurse into the wrappers below.
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, state.report, O_WRONLY | O_CREAT | O_APPEND, 0644));
  if (fd < 0) return;
  char line[64];
  int n = snprintf(line, sizeof line, "injected %s %ld\n", kKindNames[state.kind], state.nth);
  if (n > 0) syscall(SYS_write, fd, line, static_cast<size_t>(n));
  syscall(SYS_close, fd);
}

// True (errno set) when this call is the one to fail.
bool Fail(Kind kind) {
  Init();
  if (!state.armed || kind != state.kind) return false;
  if (++state.count != state.nth) return false;
  Report();
  errno = state.error;
  return true;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t ModeArg(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void fault_arm(void) {
  Init();
  state.armed = true;
  state.count = 0;
}

#define OPEN_WRAPPER(name)                                               \
  int name(const char* path, int flags, ...) {                           \
    va_list args;                                                        \
    va_start(args, flags);                                               \
    mode_t mode = ModeArg(flags, args);                                  \
    va_end(args);                                                        \
    if (Fail(kOpen)) return -1;                                          \
    static auto real = Real<int (*)(const char*, int, ...)>(#name);      \
    return real(path, flags, mode);                                      \
  }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

#define OPENAT_WRAPPER(name)                                                \
  int name(int dir, const char* path, int flags, ...) {                     \
    va_list args;                                                           \
    va_start(args, flags);                                                  \
    mode_t mode = ModeArg(flags, args);                                     \
    va_end(args);                                                           \
    if (Fail(kOpen)) return -1;                                             \
    static auto real = Real<int (*)(int, const char*, int, ...)>(#name);    \
    return real(dir, path, flags, mode);                                    \
  }
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)

int creat(const char* path, mode_t mode) {
  if (Fail(kOpen)) return -1;
  static auto real = Real<int (*)(const char*, mode_t)>("creat");
  return real(path, mode);
}

#define FOPEN_WRAPPER(name)                                                  \
  FILE* name(const char* path, const char* mode) {                           \
    if (Fail(kOpen)) return nullptr;                                         \
    static auto real = Real<FILE* (*)(const char*, const char*)>(#name);     \
    return real(path, mode);                                                 \
  }
FOPEN_WRAPPER(fopen)
FOPEN_WRAPPER(fopen64)

ssize_t write(int fd, const void* data, size_t size) {
  if (Fail(kWrite)) return -1;
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (Fail(kWrite)) return -1;
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, data, size, offset);
}

int fflush(FILE* stream) {
  if (stream && __fpending(stream) > 0 && Fail(kWrite)) {
    __fpurge(stream);
    return EOF;
  }
  static auto real = Real<int (*)(FILE*)>("fflush");
  return real(stream);
}

int fclose(FILE* stream) {
  static auto real = Real<int (*)(FILE*)>("fclose");
  if (stream && __fpending(stream) > 0 && Fail(kWrite)) {
    int error = errno;
    __fpurge(stream);
    real(stream);
    errno = error;
    return EOF;
  }
  return real(stream);
}

int fsync(int fd) {
  if (Fail(kFsync)) return -1;
  static auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  if (Fail(kFsync)) return -1;
  static auto real = Real<int (*)(int)>("fdatasync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  if (Fail(kRename)) return -1;
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
  if (Fail(kRename)) return -1;
  static auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  return real(fromdir, from, todir, to);
}

#define MKSTEMP_WRAPPER(name)                          \
  int name(char* templ) {                              \
    if (Fail(kMkstemp)) return -1;                     \
    static auto real = Real<int (*)(char*)>(#name);    \
    return real(templ);                                \
  }
MKSTEMP_WRAPPER(mkstemp)
MKSTEMP_WRAPPER(mkstemp64)

#define MKOSTEMP_WRAPPER(name)                              \
  int name(char* templ, int flags) {                        \
    if (Fail(kMkstemp)) return -1;                          \
    static auto real = Real<int (*)(char*, int)>(#name);    \
    return real(templ, flags);                              \
  }
MKOSTEMP_WRAPPER(mkostemp)
MKOSTEMP_WRAPPER(mkostemp64)

int mkstemps(char* templ, int suffix) {
  if (Fail(kMkstemp)) return -1;
  static auto real = Real<int (*)(char*, int)>("mkstemps");
  return real(templ, suffix);
}

int chown(const char* path, uid_t uid, gid_t gid) {
  if (Fail(kChown)) return -1;
  static auto real = Real<int (*)(const char*, uid_t, gid_t)>("chown");
  return real(path, uid, gid);
}

int lchown(const char* path, uid_t uid, gid_t gid) {
  if (Fail(kChown)) return -1;
  static auto real = Real<int (*)(const char*, uid_t, gid_t)>("lchown");
  return real(path, uid, gid);
}

int fchown(int fd, uid_t uid, gid_t gid) {
  if (Fail(kChown)) return -1;
  static auto real = Real<int (*)(int, uid_t, gid_t)>("fchown");
  return real(fd, uid, gid);
}

}  // extern "C"
