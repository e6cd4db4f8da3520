/*
 * Checks log output through testsupport::LogCapture. SYSLOG prefixes the priority number and
 * file:line, while platform::Log prefixes only the priority. %m expands the caller's errno and
 * leaves it unchanged, and a 5000-byte message arrives uncut.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testsupport/sandbox.h"

namespace {

TEST(LogTest, CopiesLinesWithPriorityAndModulePrefix) {
  testsupport::LogCapture log;
  // Set to the number of the SYSLOG line just below, so the expected prefix carries that call's
  // line.
  int line = __LINE__ + 1;
  SYSLOG(LOG_ERR, "value %d", 7);
  platform::Log(LOG_DEBUG, "%s", "plain");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "3 log_test.cc:" + std::to_string(line) + " value 7");
  EXPECT_EQ(lines[1], "7 plain");
}

TEST(LogTest, PercentMSeesCallersErrno) {
  testsupport::LogCapture log;
  errno = ENOENT;
  platform::Log(LOG_ERR, "open: %m");
  EXPECT_EQ(log.Messages().at(0), "open: No such file or directory");
  EXPECT_EQ(errno, ENOENT);
}

TEST(LogTest, LongMessagesAreKeptWhole) {
  testsupport::LogCapture log;
  std::string big(5000, 'x');
  platform::Log(LOG_ERR, "%s", big.c_str());
  EXPECT_EQ(log.Messages().at(0), big);
}

}  // namespace
