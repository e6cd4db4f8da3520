// Runs one file writer of the system, for the fault-injection walk: the writer's calls are the
// only ones counted (fault_arm is called right before it). Exit status 0 when the writer
// reported success, 1 when it reported failure, 2 for a usage error.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corelib/nlibc_file.h"
#include "corelib/nlibc_section.h"

namespace {

using Args = std::vector<std::string>;

struct Op {
  size_t arity;
  std::function<int(const Args&)> run;  // 0 on success
};

const std::map<std::string, Op>& Ops() {
  static const std::map<std::string, Op> ops = {
      {"kv-set",
       {3, [](const Args& a) {
          return NLIBCFileSetKeyValue(a[0].c_str(), a[1].c_str(), a[2].c_str(), "%s=\"%s\"\n") < 0;
        }}},
      {"kv-remove", {2, [](const Args& a) { return NLIBCFileRemoveKey(a[0].c_str(), a[1].c_str()) < 0; }}},
      {"section-set",
       {4, [](const Args& a) {
          return NLIBCFileSetSectionValue(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                          "%s=%s\n") < 0;
        }}},
      {"section-remove",
       {2, [](const Args& a) { return NLIBCFileRemoveSection(a[0].c_str(), a[1].c_str()) < 0; }}},
  };
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !Ops().count(argv[1])) {
    fprintf(stderr, "usage: fault_driver OP ARGS...\n");
    return 2;
  }
  const Op& op = Ops().at(argv[1]);
  Args args(argv + 2, argv + argc);
  if (args.size() != op.arity) return 2;
  using ArmFn = void (*)();
  if (auto arm = reinterpret_cast<ArmFn>(dlsym(RTLD_DEFAULT, "fault_arm"))) arm();
  return op.run(args) ? 1 : 0;
}
