#include "platform/root.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace platform {
namespace {

std::string Normalise(std::string_view dir) {
  std::string out(dir);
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
    const char* env = std::getenv("UPDATER_ROOT");
    slot = Normalise(env ? env : "");
  }
  return *slot;
}

void SetRoot(std::string_view dir) { RootSlot() = Normalise(dir); }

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
