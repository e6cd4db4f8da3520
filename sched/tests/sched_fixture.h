// A sandbox appliance with what the scheduler touches: the task file folders, a crontab with
// one foreign line, a fixed clock and time zone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "testsupport/sandbox.h"

class SchedSandbox : public ::testing::Test {
 protected:
  static constexpr char kForeign[] = "0\t4\t*\t*\t*\troot\t/usr/bin/logrotate\n";

  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    platform::SetClock(1741000000);  // 2025-03-03 11:06:40 UTC, a Monday
    testsupport::MakeDirs(root_.Path("/tmp"));
    testsupport::MakeDirs(root_.Path("/usr/kivo/etc"));
    testsupport::MakeDirs(root_.Path("/var/run"));
    root_.Write("/etc/crontab", kForeign);
  }
  void TearDown() override { platform::ClearClock(); }

  std::string Crontab() const { return root_.Read("/etc/crontab"); }

  testsupport::SandboxRoot root_;
  testsupport::LogCapture log_;
};
