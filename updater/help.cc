// The -h text: a one-line banner, then the usage lines.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "updater/run_modes.h"

namespace {

// The banner's characters are kept as codes stored a fixed amount below the characters they
// stand for, so the text does not sit in the binary as a plain string.
template <size_t N>
constexpr std::array<int32_t, N - 1> Scramble(const char (&text)[N], int32_t shift) {
  std::array<int32_t, N - 1> codes{};
  for (size_t i = 0; i + 1 < N; ++i) codes[i] = static_cast<unsigned char>(text[i]) - shift;
  return codes;
}

constexpr int32_t kHeadShift = 1;
constexpr int32_t kTailShift = 3;
constexpr int kBannerYear = 2012;
constexpr auto kBannerHead = Scramble("updater, copyright ", kHeadShift);
constexpr auto kBannerTail = Scramble(" updater, the system update program.", kTailShift);
static_assert(kBannerHead.size() == 19 && kBannerTail.size() == 36);

template <size_t N>
void PrintCodes(const std::array<int32_t, N>& codes, int32_t shift) {
  for (int32_t code : codes) putchar(code + shift);
}

constexpr std::string_view kUsage[] = {
    "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version "
    "file]] [-d vol]",
    " -g: for group update",
    " -c: Do configuration upgrade",
    " -p: version file path for '-c' option ",
    " -v: specify an avaible volume for upgrade task.",
    " -x: decompress hda1.tgz to KivoUpgrade.tar, default to mv hda1.tgz to KivoUpgrade.tar.gz",
    " -d: specify an upd@ter path and check version of system on disk.",
};

}  // namespace

extern "C" void UPDTHelpPrint(void) {
  PrintCodes(kBannerHead, kHeadShift);
  printf("%d", kBannerYear);
  PrintCodes(kBannerTail, kTailShift);
  putchar('\n');
  for (std::string_view line : kUsage) printf("%.*s\n", static_cast<int>(line.size()), line.data());
  fflush(stdout);
}
