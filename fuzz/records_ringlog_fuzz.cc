// Ring log files as converted by the log step: any bytes must convert without reading outside
// the file, and every record handed on must lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/root.h"
#include "steps/logs.h"

namespace {

FILE* Sink() {
  static FILE* sink = [] {
    // A private root with a small event catalogue, so templates are found and rendered.
    char dir[] = "/tmp/ringlog-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const std::string texts = std::string(dir) + "/usr/kivo/kivosdk/texts/enu";
    std::system(("mkdir -p '" + texts + "'").c_str());
    FILE* catalogue = std::fopen((texts + "/events").c_str(), "w");
    if (catalogue) {
      std::fputs("[11100000]\n11100001=@1 @2 @3 @4 @1@1@1@1\n", catalogue);
      std::fclose(catalogue);
    }
    platform::SetRoot(dir);
    return std::fopen("/dev/null", "w");
  }();
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  FILE* out = Sink();
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  for (std::string_view body : steps::RingLogRecords(file)) {
    if (body.data() < file.data() || body.data() + body.size() > file.data() + file.size()) std::abort();
    UpdateLogRecordToText(out, reinterpret_cast<const unsigned char*>(body.data()),
                          static_cast<int>(body.size()));
  }
  return 0;
}
