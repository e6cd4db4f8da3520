// A sandbox appliance and the package's updater run on it, as the web installer runs it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appliance/builder.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace e2e {

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest();

  // Builds the appliance from options_.
  void Build();
  // Runs "./updater args..." in the package folder (the program's own copy), as uid 65534.
  testsupport::RunResult Run(const std::vector<std::string>& args = {});
  // Runs the package's updater with argv[0] = `argv0` (no folder part: found through PATH).
  testsupport::RunResult RunAs(const std::string& argv0, const std::vector<std::string>& args, const std::string& cwd);


 public:
  std::string Root() const { return box_.path(); }
  std::string Path(const std::string& systemPath) const { return box_.path() + systemPath; }
  std::string Package() const { return appliance::PackageDir(box_.path(), options_); }
  bool Exists(const std::string& systemPath) const { return testsupport::FileExists(Path(systemPath)); }

  // The last progress value, "<letter>:<number>".
  std::string Progress() const;
  // The "extramsg" value of the message file, or "" without one.
  std::string ExtraMsg() const;
  // Update-log messages without their stamps.
  std::vector<std::string> UpdateLog() const;
  // True when a syslog message contains `text`.
  bool Logged(const std::string& text) const;
  std::string Log() const { return testsupport::ReadFile(Path("/.log")); }

 protected:

  appliance::Options options_;
  testsupport::TempDir box_;
};

}  // namespace e2e
