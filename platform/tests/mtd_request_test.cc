// The MTD request numbers the program sends are those of the kernel it is built for: the board's
// (PowerPC _IOC layout) in the target build, this machine's in a host build.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/mtd.h"

namespace {

struct RequestCase {
  const char* name;
  uint32_t request;
  uint32_t board;    // 32-bit PowerPC kernel
  uint32_t generic;  // x86, ARM and the other machines of the generic layout
};

const RequestCase kRequests[] = {
    {"MEMGETINFO", platform::kMemGetInfo, 0x40204D01, 0x80204D01},
    {"MEMERASE", platform::kMemErase, 0x80084D02, 0x40084D02},
    {"MEMLOCK", platform::kMemLock, 0x80084D05, 0x40084D05},
    {"MEMUNLOCK", platform::kMemUnlock, 0x80084D06, 0x40084D06},
    {"MEMSETPARTSIZE", platform::kMemSetPartSize, 0x80084D16, 0x40084D16},
    {"MEMSETFISENTRY", platform::kMemSetFisEntry, 0x801C4D17, 0x401C4D17},
};

TEST(MtdRequest, NumbersAreThoseOfTheBuildsKernel) {
  for (const auto& c : kRequests) {
#if defined(__powerpc__)
    EXPECT_EQ(c.request, c.board) << c.name;
#elif defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__)
    EXPECT_EQ(c.request, c.generic) << c.name;
#else
    GTEST_SKIP() << "no expected numbers for this machine's _IOC layout";
#endif
    EXPECT_EQ(std::string(platform::MtdRequestName(c.request)), c.name);
  }
}

}  // namespace
