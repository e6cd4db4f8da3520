// The log sink. Every message of the system goes to syslog (no openlog: default identity and
// facility). With UPDATER_LOG set to a path, each message is also appended to that file as one
// line "<priority> <message>", so that tests and the demo can read the exact lines.
#pragma once

#include <syslog.h>

#include <cstdarg>
#include <string>

namespace platform {

void Log(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VLog(int priority, const char* format, va_list args);

// Replaces the copy file (empty: no copy). Tests use this instead of the environment.
void SetLogFile(std::string path);

}  // namespace platform

// Module-prefixed message: "<source file>:<line> <text>".
#define SYSLOG(priority, format, ...) \
  ::platform::Log((priority), "%s:%d " format, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Function-prefixed message, used by the flash library: "<function>(<line>): <text>".
#define FUNCLOG(priority, format, ...) \
  ::platform::Log((priority), "%s(%d): " format, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
