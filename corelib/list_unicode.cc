// Case-insensitive text order and UTF-8 upper-casing, through ICU: texts are converted to
// UTF-16, upper-cased with the Unicode full case mapping and ordered by the collator of the
// current locale.
#include "list_unicode.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "list_block.h"

namespace corelib::lists {
namespace {

// Texts longer than this are refused rather than risking int overflow in ICU's lengths.
constexpr std::size_t kMaxText = std::numeric_limits<int32_t>::max() / 4;

std::optional<std::u16string> ToUtf16(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > kMaxText) return std::nullopt;
  std::u16string out(length, u'\0');  // UTF-16 never needs more units than UTF-8 has bytes
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text,
                static_cast<int32_t>(length), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<std::u16string> Upper16(const char* text) {
  auto in = ToUtf16(text);
  if (!in) return std::nullopt;
  // Full case mapping can lengthen a text (German sharp s becomes "SS"): retry with the size
  // ICU reports.
  std::u16string out(in->size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strToUpper(out.data(), static_cast<int32_t>(out.size()), in->data(),
                     static_cast<int32_t>(in->size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

struct CollatorClose {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// Opened once: the program is single-threaded and the locale does not change under it.
UCollator* Collator() {
  static const std::unique_ptr<UCollator, CollatorClose> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(uloc_getDefault(), &status);
    if (U_FAILURE(status)) {
      ucol_close(c);
      c = nullptr;
    }
    return std::unique_ptr<UCollator, CollatorClose>(c);
  }();
  return collator.get();
}

}  // namespace

std::optional<std::string> Utf8Upper(const char* text) {
  const auto upper = Upper16(text);
  if (!upper) return std::nullopt;
  int32_t needed = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &needed, upper->data(), static_cast<int32_t>(upper->size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), needed, nullptr, upper->data(), static_cast<int32_t>(upper->size()),
              &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  return out;
}

std::optional<int> CaseCompare(const char* a, const char* b) {
  UCollator* collator = Collator();
  const auto ua = Upper16(a);
  const auto ub = Upper16(b);
  if (collator == nullptr || !ua || !ub) return std::nullopt;
  switch (ucol_strcoll(collator, ua->data(), static_cast<int32_t>(ua->size()), ub->data(),
                       static_cast<int32_t>(ub->size()))) {
    case UCOL_LESS:
      return -1;
    case UCOL_GREATER:
      return 1;
    default:
      return 0;
  }
}

std::optional<std::string> CaseSortKey(const char* text) {
  UCollator* collator = Collator();
  const auto upper = Upper16(text);
  if (collator == nullptr || !upper) return std::nullopt;
  std::vector<uint8_t> key(upper->size() * 4 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int32_t length =
        ucol_getSortKey(collator, upper->data(), static_cast<int32_t>(upper->size()), key.data(),
                        static_cast<int32_t>(key.size()));
    if (length == 0) return std::nullopt;
    if (static_cast<std::size_t>(length) > key.size()) {
      key.resize(static_cast<std::size_t>(length));
      continue;
    }
    // The key ends with its own NUL, which the string leaves out.
    return std::string(key.begin(), key.begin() + length - 1);
  }
  return std::nullopt;
}

}  // namespace corelib::lists

extern "C" int NLIBCUnicodeUTF8StrUpper(const char* src, char* dst, int size) {
  if (src == nullptr || dst == nullptr || size <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const auto upper = corelib::lists::Utf8Upper(src);
  if (!upper) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (upper->size() >= static_cast<std::size_t>(size)) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  std::memcpy(dst, upper->c_str(), upper->size() + 1);
  return static_cast<int>(upper->size());
}
