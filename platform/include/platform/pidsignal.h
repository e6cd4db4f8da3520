// Signalling the process named by a pid file (crond's "/var/run/crond.pid").
//
// On the board the number in the pid file is signalled directly (no shell line is built from
// the file's content). In a sandbox the pid file may name any process of the host, so the
// request is recorded in "/.board/signals" of the sandbox ("<signal> <pid> <pid file>" per
// line) and the signal is sent only to a process that runs a program of the sandbox itself.
#pragma once

#include <string_view>

namespace platform {

// 0 when the signal was sent (or, in a sandbox, recorded); -1 when the pid file is missing or
// holds no positive number, or when sending failed (errno set).
int SignalPidFile(std::string_view pid_file, int signal);

}  // namespace platform
