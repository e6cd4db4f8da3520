/*
 * Runs UPDTExecute over a table of commands and checks both its result and its log. A success or a
 * null command must log nothing. Every other case must log exactly one line whose command and ret
 * field match the case.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testsupport/sandbox.h"
#include "updater/execute.h"

namespace {

struct ExecuteCase {
  const char* name;
  const char* cmd;
  int result;
  const char* ret;  // the "ret = " of the log line; nullptr: nothing logged
};

class ExecuteTest : public testing::TestWithParam<ExecuteCase> {};

TEST_P(ExecuteTest, ResultAndLogLine) {
  testsupport::LogCapture log;
  const ExecuteCase& c = GetParam();
  EXPECT_EQ(UPDTExecute(c.cmd), c.result);
  auto messages = log.Messages();
  if (!c.ret) {
    EXPECT_TRUE(messages.empty());
    return;
  }
  ASSERT_EQ(messages.size(), 1u);
  // Group 1 captures the bracketed command and group 2 the signed ret value. The text before
  // UPDTExecute is the logger's own location prefix.
  std::regex line(R"(\S+:\d+ UPDTExecute\(\d+\): failed to execute cmd=\[(.*)\], ret = (-?\d+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(messages[0], m, line)) << messages[0];
  EXPECT_EQ(m[1], c.cmd);
  EXPECT_EQ(m[2], c.ret);
}

// Each case's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExecuteTest,
    testing::Values(ExecuteCase{"Success", "true", 0, nullptr},
                    ExecuteCase{"ExitStatusOne", "exit 1", -1, "1"},
                    ExecuteCase{"ExitStatusAbove127", "exit 200", -1, "200"},
                    // The shell itself killed: no exit status, never a success.
                    ExecuteCase{"KilledBySignal", "kill -9 $$", -1, "137"},
                    ExecuteCase{"NullCommand", nullptr, -1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
