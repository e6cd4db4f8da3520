// The share record: built from a configuration section, packed into a database value and back.
#include <strings.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "share_internal.h"
#include "file_rewrite.h"

namespace records {
namespace {

// Texts are indexed 0 to 5 as name, comment, path, invalid users, write list, read list, in
// TextSlot, TextOf, AllocRecord and the packed value alike.
constexpr int kTextCount = 6;
// Six text offsets plus seven numeric words, so texts in a packed record begin at byte 52.
constexpr int kHeaderWords = 13;
constexpr int kPackedHeader = 4 + kHeaderWords * 4;  // leading 0 word + header
// ShareKey's buffer adds one byte to this for the terminator.
constexpr int kMaxKeyText = 491;

bool IsYes(const char* v) { return v && strcasecmp(v, "yes") == 0; }

// "nobody,alice,bob,nobody" as the dump writes a user list -> "alice,bob".
std::string UserList(const char* value) {
  std::string v = value ? value : "";
  // Strips one leading "nobody," and one trailing ",nobody" and turns a lone "nobody" into empty;
  // "nobody,nobody" loses its prefix, leaves "nobody" and so returns "". Null reads as empty.
  if (v == "nobody") return "";
  if (v.rfind("nobody,", 0) == 0) v.erase(0, 7);
  if (v == "nobody") return "";
  if (v.size() >= 7 && v.compare(v.size() - 7, 7, ",nobody") == 0) v.erase(v.size() - 7);
  return v;
}

// Returns the address of the i-th text pointer (i in 0..5) so it can be set; the order must match
// TextOf.
char** TextSlot(PKIVOSHARE s, int i) {
  std::array<char**, kTextCount> slots = {&s->name,         &s->comment,   &s->path,
                                          &s->invalidUsers, &s->writeList, &s->readList};
  return slots[static_cast<size_t>(i)];
}

const char* TextOf(const KIVOSHARE* s, int i) {
  const std::array<const char*, kTextCount> texts = {s->name,         s->comment,   s->path,
                                                     s->invalidUsers, s->writeList, s->readList};
  const char* t = texts[static_cast<size_t>(i)];
  // A null text reads as empty, so packing never dereferences null.
  return t ? t : "";
}

// Lays out a record block holding `texts`; the numbers are filled by the caller.
PKIVOSHARE AllocRecord(const std::array<std::string, kTextCount>& texts) {
  size_t size = sizeof(KIVOSHARE);
  for (const auto& t : texts) size += t.size() + 1;
  // calloc zeroes every number, and because the texts share the block, one free releases
  // everything; e.g. "A", "c", "/volume1/a" and three empty lists need sizeof(KIVOSHARE) + 18
  // bytes.
  auto* s = static_cast<PKIVOSHARE>(std::calloc(1, size));
  if (!s) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  char* p = reinterpret_cast<char*>(s) + sizeof(KIVOSHARE);
  for (int i = 0; i < kTextCount; ++i) {
    const std::string& t = texts[static_cast<size_t>(i)];
    std::memcpy(p, t.c_str(), t.size() + 1);
    *TextSlot(s, i) = p;
    p += t.size() + 1;
  }
  // KIVOShareDBUnPack compares a reused block's allocSize with a new block's dataSize.
  s->allocSize = static_cast<int32_t>(size);
  s->dataSize = static_cast<int32_t>(size);
  return s;
}

// memcpy allows the unaligned offsets of a packed value; words keep the machine's own byte order.
void PutWord(unsigned char* at, int32_t v) { std::memcpy(at, &v, 4); }
int32_t GetWord(const unsigned char* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

}  // namespace

bool ShareKey(const char* name, std::string* key) {
  if (!name || !*name) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return false;
  }
  char upper[kMaxKeyText + 1];
  // Uppercasing makes lookup case-insensitive: "Public" and "PUBLIC" give one key.
  const int len = NLIBCUnicodeUTF8StrUpper(name, upper, sizeof upper);
  if (len < 0) return false;
  key->assign(upper, static_cast<size_t>(len));
  // The NUL becomes part of the key, so "PUBLIC" without it matches nothing.
  key->push_back('\0');
  return true;
}

bool IsReservedSection(std::string_view name) {
  for (const char* r : {"global", "home", "printers"}) {
    // The length check makes this an exact match, so "globals" is not reserved.
    if (name.size() == std::strlen(r) && strncasecmp(name.data(), r, name.size()) == 0) return true;
  }
  return false;
}

bool SupportUsbVolume() {
  char value[32] = "";
  const std::string path = platform::SysPath(paths::kDefaultsKivoinfo);
  return NLIBCFileGetKeyValue(path.c_str(), "support_usb_volume", value, sizeof value, 0) > 0 && IsYes(value);
}

PKIVOSHARE ShareFromConf(const char* name, KIVO_SHARE_CONF_GET get, void* ctx, bool supportUsbVolume) {
  if (!name || !*name || !get) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  // The callback returns null for an absent key and is asked twice for comment and path, so it
  // must answer consistently.
  auto value = [&](const char* key) { return get(ctx, key); };
  const char* forbidden = value("forbidden");
  // A "forbidden" value, when present, replaces invalid users.
  std::array<std::string, kTextCount> texts = {name,
                                               value("comment") ? value("comment") : "",
                                               value("path") ? value("path") : "",
                                               UserList(forbidden ? forbidden : value("invalid users")),
                                               UserList(value("write list")),
                                               UserList(value("read list"))};
  PKIVOSHARE s = AllocRecord(texts);
  if (!s) return nullptr;

  if (IsYes(value("guest ok"))) {
    // writeable only matters when guest ok is yes.
    s->guestAccess = IsYes(value("writeable")) ? KIVO_SHARE_GUEST_RW : KIVO_SHARE_GUEST_READ;
  } else {
    s->guestAccess = KIVO_SHARE_GUEST_NONE;
  }
  const char* browseable = value("browseable");
  s->browseable = (browseable && strcasecmp(browseable, "no") == 0) ? 0 : 1;
  const char* enc = value("encryption");
  // An encryption value overrides browseable: yes and show give 1, hide and no give 0; all four
  // set the encrypted bit, show and no also the shown bit; other values change nothing.
  if (enc) {
    if (!strcasecmp(enc, "yes") || !strcasecmp(enc, "show")) s->browseable = 1;
    if (!strcasecmp(enc, "hide") || !strcasecmp(enc, "no")) s->browseable = 0;
    if (!strcasecmp(enc, "yes") || !strcasecmp(enc, "hide")) s->status |= KIVO_SHARE_STATUS_ENCRYPTED;
    if (!strcasecmp(enc, "show") || !strcasecmp(enc, "no")) {
      s->status |= KIVO_SHARE_STATUS_ENCRYPTED | KIVO_SHARE_STATUS_ENC_SHOWN;
    }
  }
  if (IsYes(value("ftp disable list"))) s->ftpFlags |= KIVO_SHARE_FTP_DISABLE_LIST;
  if (IsYes(value("ftp disable modify"))) s->ftpFlags |= KIVO_SHARE_FTP_DISABLE_MODIFY;
  if (IsYes(value("ftp disable download"))) s->ftpFlags |= KIVO_SHARE_FTP_DISABLE_DOWNLOAD;
  const struct {
    const char* key;
    int32_t bit;
  } flags[] = {{"autodecrypt", KIVO_SHARE_STATUS_AUTODECRYPT},
               {"mediaindex", KIVO_SHARE_STATUS_MEDIAINDEX},
               {"fileindex", KIVO_SHARE_STATUS_FILEINDEX},
               {"edit kivoacl", KIVO_SHARE_STATUS_EDIT_ACL},
               {"enable recycle bin", KIVO_SHARE_STATUS_RECYCLE_BIN},
               {"recycle bin admin only", KIVO_SHARE_STATUS_RECYCLE_ADMIN_ONLY},
               {"hide unreadable", KIVO_SHARE_STATUS_HIDE_UNREADABLE}};
  for (const auto& f : flags) {
    if (IsYes(value(f.key))) s->status |= f.bit;
  }
  // USB and eSATA shares of a model with such volumes cannot be encrypted.
  if (supportUsbVolume && (strncasecmp(name, "usbshare", 8) == 0 || strncasecmp(name, "satashare", 9) == 0)) {
    // The name check is a case-insensitive prefix match, so "USBShare2" counts.
    s->status |= KIVO_SHARE_STATUS_NO_ENCRYPT;
  }
  const char* keyLen = value("lenEncKey");
  // Only the exact text "16" gives 16; absent or any other value gives 32.
  s->encKeyLen = (keyLen && std::strcmp(keyLen, "16") == 0) ? 16 : 32;
  return s;
}

}  // namespace records

extern "C" {

PKIVOSHARE ShareAllocFromConf(const char* name, KIVO_SHARE_CONF_GET get, void* ctx) try {
  // Building the texts can throw bad_alloc, which this C entry point turns into a null return.
  return records::ShareFromConf(name, get, ctx, records::SupportUsbVolume());
} catch (const std::bad_alloc&) {
  corelib::files::OutOfMemory();
  return nullptr;
}

void KIVOShareFree(PKIVOSHARE share) { std::free(share); }

void* KIVOShareDBPack(const KIVOSHARE* share, int* pcbPacked) {
  using namespace records;
  if (!share || !pcbPacked) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  size_t textBytes = 0;
  for (int i = 0; i < kTextCount; ++i) textBytes += std::strlen(TextOf(share, i)) + 1;
  // The layout is a zero word, then a record whose offsets count from its own start: six text
  // offsets, guestAccess at 24, browseable 28, ftpFlags 32, status 36, total size 40, size less 4
  // at 44, encKeyLen 48, texts from 52.
  const size_t packedSize = kPackedHeader + textBytes;
  if (packedSize > INT32_MAX) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  // The caller releases the result with free.
  auto* out = static_cast<unsigned char*>(std::calloc(1, packedSize));
  if (!out) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  unsigned char* record = out + 4;  // offsets count from here
  size_t at = kHeaderWords * 4;
  // For "A", "c", "/volume1/a" and three empty lists the offsets are 52, 54, 56, 67, 68, 69 and
  // packedSize is 56 + 18 = 74.
  for (int i = 0; i < kTextCount; ++i) {
    const char* t = TextOf(share, i);
    const size_t len = std::strlen(t) + 1;
    PutWord(record + 4 * i, static_cast<int32_t>(at));
    std::memcpy(record + at, t, len);
    at += len;
  }
  const int32_t words[] = {share->guestAccess,
                           share->browseable,
                           share->ftpFlags,
                           share->status,
                           static_cast<int32_t>(packedSize),
                           static_cast<int32_t>(packedSize - 4),
                           share->encKeyLen};
  for (size_t i = 0; i < std::size(words); ++i) PutWord(record + 4 * (kTextCount + i), words[i]);
  *pcbPacked = static_cast<int>(packedSize);
  return out;
}

int KIVOShareDBUnPack(const void* packed, int cbPacked, PKIVOSHARE* ppShare) try {
  using namespace records;
  if (!packed || !ppShare || cbPacked < kPackedHeader) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const auto* in = static_cast<const unsigned char*>(packed);
  const unsigned char* record = in + 4;
  const size_t recordSize = static_cast<size_t>(cbPacked) - 4;
  std::array<std::string, kTextCount> texts;
  for (int i = 0; i < kTextCount; ++i) {
    const int32_t off = GetWord(record + 4 * i);
    // Each offset must fall inside the bytes given and its text must end there, so nothing is read
    // past cbPacked; cutting the 74-byte value to 73 leaves offset 69 at the end and fails.
    if (off < kHeaderWords * 4 || static_cast<size_t>(off) >= recordSize) {
      NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
      return -1;
    }
    const void* nul = std::memchr(record + off, '\0', recordSize - static_cast<size_t>(off));
    if (!nul) {
      NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
      return -1;
    }
    texts[static_cast<size_t>(i)].assign(reinterpret_cast<const char*>(record + off));
  }
  PKIVOSHARE fresh = AllocRecord(texts);
  if (!fresh) return -1;
  // The size words at 40 and 44 are not read; AllocRecord computes the sizes afresh.
  fresh->guestAccess = GetWord(record + 24);
  fresh->browseable = GetWord(record + 28);
  fresh->ftpFlags = GetWord(record + 32);
  fresh->status = GetWord(record + 36);
  fresh->encKeyLen = GetWord(record + 48);
  // Reuse the caller's block when it is large enough, else hand over the fresh one.
  PKIVOSHARE old = *ppShare;
  // Until here *ppShare is untouched on failure; the old block is reused only if its capacity
  // holds all the new data.
  if (old && old->allocSize >= fresh->dataSize) {
    const int32_t keep = old->allocSize;
    std::memcpy(old, fresh, static_cast<size_t>(fresh->dataSize));
    // The copied text pointers still point into fresh, so each is rebased by its offset from the
    // block start.
    for (int i = 0; i < kTextCount; ++i) {
      const ptrdiff_t offset = *TextSlot(fresh, i) - reinterpret_cast<char*>(fresh);
      *TextSlot(old, i) = reinterpret_cast<char*>(old) + offset;
    }
    // The memcpy overwrote allocSize; restoring it keeps the block's real capacity for later
    // reuse.
    old->allocSize = keep;
    std::free(fresh);
    return 0;
  }
  // free(nullptr) does nothing, so an empty *ppShare just takes the fresh block.
  std::free(old);
  *ppShare = fresh;
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

}  // extern "C"
