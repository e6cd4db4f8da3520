// Memory exhaustion in a tool: one line on stderr and the system's exit code for it
// ("error_memory", the updater's UPDT_ERR_MEMORY), instead of an abort.
#pragma once

#include <cstdio>

namespace tools {

inline constexpr int kExitOutOfMemory = 23;

inline int OutOfMemory(const char* tool) {
  std::fprintf(stderr, "%s: out of memory\n", tool);
  return kExitOutOfMemory;
}

}  // namespace tools
