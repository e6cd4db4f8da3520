#include "platform/root.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace platform {
namespace {

// A relative root names a folder from where the program started: it is fixed to an absolute
// path once, since the update changes folder and every later use would otherwise resolve it
// against wherever the program is at that moment.
std::string Absolute(std::string_view dir) {
  if (dir.empty() || dir.front() == '/') return std::string(dir);
  const std::string relative(dir);
  if (char* real = realpath(relative.c_str(), nullptr)) {
    std::string out = real;
    std::free(real);
    return out;
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return relative;
  return std::string(cwd) + "/" + relative;
}

std::string Normalise(std::string_view dir) {
  std::string out = Absolute(dir);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;  // "/" and "" both become "": the real root
}

std::optional<std::string>& RootSlot() {
  static std::optional<std::string> root;
  return root;
}

}  // namespace

const std::string& Root() {
  auto& slot = RootSlot();
  if (!slot) {
#ifdef UPDATER_SANDBOX_ROOT
    const char* env = std::getenv("UPDATER_ROOT");
#else
    // The board product: its paths are the board's own, whatever the environment says.
    const char* env = nullptr;
#endif
    slot = Normalise(env ? env : "");
    // The programs it starts (from other folders) get the same root.
    if (env && *env != '/' && !slot->empty()) setenv("UPDATER_ROOT", slot->c_str(), 1);
  }
  return *slot;
}

void SetRoot(std::string_view dir) { RootSlot() = Normalise(dir); }

namespace {
// Read at start-up, before any code can change the current folder.
[[maybe_unused]] const bool root_read_at_start = !Root().empty();
}  // namespace

bool InSandbox() { return !Root().empty(); }

std::string SysPath(std::string_view path) {
  const std::string& root = Root();
  if (root.empty() || path.empty() || path.front() != '/') return std::string(path);
  if (path == root) return std::string(path);
  if (path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/')
    return std::string(path);
  std::string out = root;
  out += path;
  return out;
}

std::string ToolPath(std::string_view path) {
  std::string mapped = SysPath(path);
  if (mapped != path && access(mapped.c_str(), X_OK) == 0) return mapped;
  return std::string(path);
}

}  // namespace platform
