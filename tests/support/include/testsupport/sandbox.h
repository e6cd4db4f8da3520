// Shared helpers for tests: a temporary directory, a sandbox root, a log capture, file helpers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// A temporary directory installed as the system root for the life of the object; the previous
// root is restored afterwards. Path(p) is where the system's path p lives in the sandbox.
class SandboxRoot {
 public:
  SandboxRoot();
  ~SandboxRoot();
  const std::string& dir() const { return dir_.path(); }
  std::string Path(std::string_view system_path) const;
  // Writes a file at a system path, creating parent directories.
  void Write(std::string_view system_path, std::string_view content) const;
  std::string Read(std::string_view system_path) const;
  bool Exists(std::string_view system_path) const;

 private:
  TempDir dir_;
  std::string previous_;
};

// Captures the log sink into a file for the life of the object.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Lines as written: "<priority> <message>".
  std::vector<std::string> Lines() const;
  // Messages only (priority removed).
  std::vector<std::string> Messages() const;
  // True when some message contains `text`.
  bool Contains(std::string_view text) const;
  void Clear() const;

 private:
  TempDir dir_;
};

// Whole-file helpers; ReadFile returns "" for a missing file, WriteFile creates parents.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);

// The build tree and source tree of this build (for e2e tests that run built programs).
std::string BuildDir();
std::string SourceDir();

}  // namespace testsupport
