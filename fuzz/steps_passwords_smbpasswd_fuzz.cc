// UpdateSmbPasswd on any password file: the result is the input with exactly the system-account
// lines (a decimal user id below 1024 in the second field) taken out, every other line whole.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/root.h"
#include "steps/passwords.h"

namespace {

// Set once by LLVMFuzzerInitialize and read by every run.
std::string root;

// Checks the text before any NUL: a first field not starting with a blank, '#' or newline, then
// 1-4 digits after optional zeros; "a:0099:x" gives 99 and counts, "a:12345:" fails the digit
// limit.
bool SystemAccount(const std::string& line) {
  static const std::regex account(R"(^[ \t]*(?![ \t#\n])[^:\n]*:0*([0-9]{1,4}):[\s\S]*)");
  std::smatch m;
  const std::string text = line.substr(0, line.find('\0'));
  return std::regex_match(text, m, account) && std::stoi(m[1]) < 1024;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/smbpasswd-fuzz-XXXXXX";
  if (!mkdtemp(dir)) abort();
  root = dir;
  // mkdir is not recursive, so each level is made in turn.
  mkdir((root + "/usr").c_str(), 0755);
  mkdir((root + "/usr/kivo").c_str(), 0755);
  mkdir((root + "/usr/kivo/etc").c_str(), 0755);
  mkdir((root + "/usr/kivo/etc/private").c_str(), 0755);
  platform::SetRoot(root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string file = root + "/usr/kivo/etc/private/smbpasswd";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // UpdateSmbPasswd runs.
  std::ofstream(file, std::ios::binary) << input;
  if (UpdateSmbPasswd() != 0) abort();
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();

  std::string expect;
  // Lines keep their '\n'; a last line without one is kept as is.
  for (size_t at = 0; at < input.size();) {
    size_t end = input.find('\n', at);
    end = end == std::string::npos ? input.size() : end + 1;
    const std::string line = input.substr(at, end - at);
    if (!SystemAccount(line)) expect += line;
    at = end;
  }
  if (got.str() != expect) abort();
  return 0;
}
