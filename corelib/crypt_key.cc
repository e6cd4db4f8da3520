// The one place that knows the cipher's key material.
#include <cstdio>
#include <cstring>
#include <string>

#include "corelib/nlibc_crypt.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

// Built-in key material. Every component that stores or reads passwords derives its key from
// these (or from the override file), so they must not change once values have been stored.
constexpr char kDefaultKeyText[] = "kivo-nas";
constexpr char kDefaultKeySalt[] = "Kv";

bool SaltChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

}  // namespace

extern "C" int NLIBCryptKeyMaterialGet(char* text, int textSize, char* salt, int saltSize) {
  if (!text || !salt || textSize < 2 || saltSize < 3) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // The model may carry its own key material in the cipher settings file.
  const std::string settings = platform::SysPath(paths::kCryptSettings);
  if (NLIBCFileGetKeyValue(settings.c_str(), "key_text", text, textSize, 0) < 2)
    snprintf(text, static_cast<size_t>(textSize), "%s", kDefaultKeyText);
  if (NLIBCFileGetKeyValue(settings.c_str(), "key_salt", salt, saltSize, 0) < 2)
    snprintf(salt, static_cast<size_t>(saltSize), "%s", kDefaultKeySalt);
  if (strlen(salt) != 2 || !SaltChar(salt[0]) || !SaltChar(salt[1])) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return 0;
}
