// Shared inside the scheduler library: filling a task from a hash in store form.
#pragma once

#include "corelib/nlibc_list.h"
#include "kivoschedtask.h"

// Steps 1-2 of the store reader (defaults for missing optional keys, converters); with
// `decode_cmd` also the Base64 step for "cmd". 0 or -1.
int SchedFillTaskFromHash(PKIVO_SCHED_TASK task, const NLIBC_SZHASH* hash, bool decode_cmd);

// Runs a command line through the shell and reports how it ended (run status codes of
// backend.h; the comment gets the exit status or signal number). 0, or -1 for bad arguments.
int SchedRunShell(const char* command, int* status, char* comment, int size);

#include <string>

// Replaces `dest` with a copy of `src` through a temporary file in dest's folder (synced, with
// dest's owner, group and mode) and a rename. 0, or -1 (0x0900, 0x0B00, 0x2800) with dest
// untouched.
int SchedReplaceFile(const std::string& src, const std::string& dest);
