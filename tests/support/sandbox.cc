/*
 * Implements the test helpers. TempDir is a unique temporary folder deleted with its contents.
 * SandboxRoot points the platform's system root into such a folder and restores the previous root
 * on destruction. LogCapture redirects the platform log into a file and parses it back into lines
 * or messages. Whole-file read, write and existence helpers complete the set. SandboxRoot and
 * LogCapture each own a TempDir, so their files vanish with them.
 */
#include "testsupport/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/log.h"
#include "platform/root.h"

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/updater-test-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Folders are made 0755 so remove_all can delete their entries; symlinks to folders are
    // skipped, so chmod never reaches a target outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

// dir_ is declared before previous_, so the folder exists before the root is switched, and the
// destructor body restores the root before dir_ is removed.
SandboxRoot::SandboxRoot() : previous_(platform::Root()) { platform::SetRoot(dir_.path()); }
SandboxRoot::~SandboxRoot() { platform::SetRoot(previous_); }

std::string SandboxRoot::Path(std::string_view system_path) const {
  // Plain concatenation: system_path must start with '/', e.g. /etc/VERSION becomes
  // <dir>/etc/VERSION.
  return dir_.path() + std::string(system_path);
}
void SandboxRoot::Write(std::string_view system_path, std::string_view content) const {
  WriteFile(Path(system_path), content);
}
std::string SandboxRoot::Read(std::string_view system_path) const { return ReadFile(Path(system_path)); }
bool SandboxRoot::Exists(std::string_view system_path) const { return FileExists(Path(system_path)); }

LogCapture::LogCapture() { platform::SetLogFile(dir_ / "log"); }
// Passes an empty name before dir_ and its log file are removed.
LogCapture::~LogCapture() { platform::SetLogFile(""); }

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir_ / "log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> out;
  for (const auto& line : Lines()) {
    auto space = line.find(' ');
    // Everything up to the first space is the priority; a line with no space is kept whole.
    out.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return out;
}

bool LogCapture::Contains(std::string_view text) const {
  for (const auto& m : Messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// Truncates the log file instead of deleting it.
void LogCapture::Clear() const { WriteFile(dir_ / "log", ""); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file and an unreadable file both give "", which cannot be told apart from an empty
  // file.
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, std::string_view content) {
  auto parent = fs::path(path).parent_path();
  // A bare file name has an empty parent, for which nothing is created; create_directories throws
  // if it fails.
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat is used, so a dangling symlink still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

std::string BuildDir() {
  const char* dir = std::getenv("UPDATER_BUILD_DIR");
  // The environment variable overrides the build-time default, even when it is set to an empty
  // string.
  return dir ? dir : UPDATER_DEFAULT_BUILD_DIR;
}

std::string SourceDir() {
  const char* dir = std::getenv("UPDATER_SOURCE_DIR");
  return dir ? dir : UPDATER_DEFAULT_SOURCE_DIR;
}

}  // namespace testsupport
