// The value scrambler: a one-rotor machine with a reflector, in the manner of the classic Unix
// crypt(1) command. Byte i goes through the rotor shifted by the low counter (i mod 256), the
// reflector shifted by the high counter ((i / 256) mod 256), and back through the inverse rotor.
// The reflector swaps bytes in pairs, so the operation is its own inverse.
#include <crypt.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "records/nlibc_bdb.h"

namespace {

constexpr int kRotorSize = 256;
constexpr int kSeedLength = 13;

// Key material of the record databases: must stay the same for files to stay readable.
constexpr NLIBC_BDB_SCRAMBLE_SETTING kDefaultSetting = {"KivoRecordDb", "kr", 123u, 5u, 65521u};

struct Setting {
  std::string keyText = kDefaultSetting.keyText;
  std::string salt = kDefaultSetting.salt;
  NLIBC_BDB_SCRAMBLE_SETTING view = kDefaultSetting;
  bool explicitlySet = false;  // by NLIBCBdbScrambleSettingSet; else the settings file may override
};

struct Tables {
  std::array<uint8_t, kRotorSize> rotor{};
  std::array<uint8_t, kRotorSize> inverse{};
  std::array<uint8_t, kRotorSize> reflector{};
};

Setting& CurrentSetting() {
  static Setting setting;
  return setting;
}

bool tablesReady = false;
Tables tables;

// The 13-character seed text: crypt(3) in its DES form. A C library without DES gives no text
// of that length; then the key and salt themselves are the seed, so the tables stay defined.
std::string SeedText(const Setting& s) {
  struct crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* out = crypt_r(s.keyText.c_str(), s.salt.c_str(), &data);
  std::string seed = out ? out : "";
  if (seed.size() != kSeedLength || seed[0] == '*') seed = s.salt + s.keyText;
  seed.resize(kSeedLength, '\0');
  return seed;
}

// A model may carry its own key material in the cipher settings file ("db_key_text",
// "db_key_salt", "db_generator_start", "db_generator_multiplier", "db_generator_modulus").
void LoadSettingsFile(Setting& s) {
  const std::string file = platform::SysPath(paths::kCryptSettings);
  char value[256];
  auto get = [&](const char* key) {
    return NLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) > 1;
  };
  auto number = [&](const char* key, uint32_t* out) {
    if (!get(key)) return;
    char* end = nullptr;
    const unsigned long v = std::strtoul(value, &end, 0);
    if (end && !*end && v > 0 && v <= UINT32_MAX) *out = static_cast<uint32_t>(v);
  };
  if (get("db_key_text")) s.keyText = value;
  if (get("db_key_salt") && std::strlen(value) == 2) s.salt = value;
  number("db_generator_start", &s.view.start);
  number("db_generator_multiplier", &s.view.multiplier);
  number("db_generator_modulus", &s.view.modulus);
  if (s.view.modulus < 2) s.view.modulus = kDefaultSetting.modulus;
  s.view.keyText = s.keyText.c_str();
  s.view.salt = s.salt.c_str();
}

void BuildTables() {
  Setting& s = CurrentSetting();
  if (!s.explicitlySet) LoadSettingsFile(s);
  const std::string seedText = SeedText(s);
  uint64_t seed = s.view.start;
  for (int i = 0; i < kSeedLength; ++i) {
    seed = (seed * static_cast<uint8_t>(seedText[static_cast<size_t>(i)]) + static_cast<uint64_t>(i)) %
           s.view.modulus;
  }
  std::array<bool, kRotorSize> paired{};
  for (int i = 0; i < kRotorSize; ++i) tables.rotor[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (int i = 0; i < kRotorSize; ++i) {
    seed = (seed * s.view.multiplier + static_cast<uint8_t>(seedText[static_cast<size_t>(i % kSeedLength)])) %
           s.view.modulus;
    uint64_t random = seed;
    const int k = kRotorSize - 1 - i;
    // Shuffle the rotor from its last position down.
    const int swapWith = static_cast<int>((random & 0xFF) % static_cast<uint64_t>(k + 1));
    std::swap(tables.rotor[static_cast<size_t>(k)], tables.rotor[static_cast<size_t>(swapWith)]);
    random >>= 8;
    // Pair k with a free position below it. Positions are paired from the top down and there is
    // an even number of them, so a free k always finds a free partner below.
    if (paired[static_cast<size_t>(k)] || k == 0) continue;
    int partner = static_cast<int>((random & 0xFF) % static_cast<uint64_t>(k));
    while (paired[static_cast<size_t>(partner)]) partner = (partner + 1) % k;
    tables.reflector[static_cast<size_t>(k)] = static_cast<uint8_t>(partner);
    tables.reflector[static_cast<size_t>(partner)] = static_cast<uint8_t>(k);
    paired[static_cast<size_t>(k)] = paired[static_cast<size_t>(partner)] = true;
  }
  for (int i = 0; i < kRotorSize; ++i) {
    tables.inverse[tables.rotor[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
  }
  tablesReady = true;
}

}  // namespace

extern "C" {

const NLIBC_BDB_SCRAMBLE_SETTING* NLIBCBdbScrambleSettingGet(void) { return &CurrentSetting().view; }

int NLIBCBdbScrambleSettingSet(const NLIBC_BDB_SCRAMBLE_SETTING* pSetting) {
  if (!pSetting) pSetting = &kDefaultSetting;
  if (!pSetting->keyText || !*pSetting->keyText || !pSetting->salt || std::strlen(pSetting->salt) != 2 ||
      pSetting->modulus < 2) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  Setting& s = CurrentSetting();
  s.keyText = pSetting->keyText;
  s.salt = pSetting->salt;
  s.view = *pSetting;
  s.view.keyText = s.keyText.c_str();
  s.view.salt = s.salt.c_str();
  s.explicitlySet = pSetting != &kDefaultSetting;
  tablesReady = false;
  return 0;
}

int NLIBCBdbScramble(const void* in, void* out, int cb) {
  if ((!in || !out) && cb > 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (cb < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (!tablesReady) BuildTables();
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  for (int i = 0; i < cb; ++i) {
    const unsigned lo = static_cast<unsigned>(i) & 0xFF;
    const unsigned hi = (static_cast<unsigned>(i) >> 8) & 0xFF;
    unsigned x = tables.rotor[(src[i] + lo) & 0xFF];
    x = tables.reflector[(x + hi) & 0xFF];
    x = tables.inverse[(x - hi) & 0xFF];
    dst[i] = static_cast<uint8_t>(x - lo);
  }
  return 0;
}

}  // extern "C"
