// Log conversion: ring files of packed event records become text files.
#include "steps/logs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "stepio.h"

namespace {

// Each name gives a ring path and a text path through the two path patterns; a name whose ring
// file is absent is skipped.
constexpr const char* kLogNames[] = {"kivosys",  "kivoconn",   "kivobackup",
                                     "kivocopy", "kivonetbkp", "kivosur"};
// The header's bytes 8..11 hold the offset of the oldest record and bytes 12..15 the offset where
// writing stops, both big-endian.
constexpr size_t kHeaderSize = 16;
// Fixed body fields: level (0..1), time (2..5), two text lengths (6..9), event id (10..13), four
// more text lengths (14..21); the six texts follow in that order.
constexpr size_t kFixedBodySize = 22;

uint32_t Be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// Big-endian: bytes 0x01 0x02 give 258.
uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The event templates read so far, for the life of the process.
NLIBC_SZHASH* eventHash = nullptr;

// Reads records from `at` while `more(offset of the length field)` holds.
template <typename More>
void ReadRun(std::string_view file, size_t at, More more, std::vector<std::string_view>* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  // Each record is a two-byte length that counts itself, then its body: a length 0x0010 at offset
  // 16 gives body bytes 18..31 and the next record at 32.
  while (at + 2 <= file.size() && more(at)) {
    const size_t length = Be16(bytes + at);
    // A length below 2 would not move `at` forward, so it ends the run, as does a record running
    // past the file.
    if (length < 2 || at + length > file.size()) return;
    out->push_back(file.substr(at + 2, length - 2));
    at += length;
  }
}

// Upper-case hex with no leading zeros: 0x1A2B3C4 gives "1A2B3C4".
std::string Hex(unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lX", v);
  return buf;
}

// Reads `section` of `path` and adds its entries to *cache: the number of entries the section
// has (0 when it is absent or empty), or -1.
int ReadSectionInto(const std::string& path, const std::string& section, NLIBC_SZHASH** cache) {
  std::unique_ptr<NLIBC_SZHASH, decltype(&NLIBCSzHashFree)> read(NLIBCSzHashAlloc(2048), &NLIBCSzHashFree);
  std::unique_ptr<NLIBC_SZLIST, decltype(&NLIBCSzListFree)> keys(NLIBCSzListAlloc(0), &NLIBCSzListFree);
  if (!read || !keys) return -1;
  // The read takes the hash by address and may leave another pointer there; reset takes ownership
  // of whatever it leaves, and the list below is handled the same way.
  NLIBC_SZHASH* raw = read.release();
  const int found = NLIBCFileGetSection(path.c_str(), section.c_str(), &raw);
  read.reset(raw);
  // Zero or -1 passes straight to the caller, so both an absent section and a failed read add
  // nothing to the cache.
  if (found <= 0) return found;
  NLIBC_SZLIST* list = keys.release();
  const int count = NLIBCSzHashEnumKey(read.get(), &list);
  keys.reset(list);
  for (int i = 0; i < count; ++i) {
    const char* key = NLIBCSzListGet(keys.get(), i);
    if (NLIBCSzHashSetValue(cache, key, NLIBCSzHashGetValue(read.get(), key)) < 0) return -1;
  }
  return found;
}

}  // namespace

namespace steps {

std::vector<std::string_view> RingLogRecords(std::string_view file) {
  std::vector<std::string_view> out;
  if (file.size() < kHeaderSize) return out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  // A start inside the header is not a record offset: begin at the record area.
  const size_t start = std::max<size_t>(Be32(bytes + 8), kHeaderSize);
  const size_t end = Be32(bytes + 12);
  // End below start means the ring has wrapped: start 100, end 40 reads from 100 to the last whole
  // record, then from 16 while the offset is below 40.
  if (end < start) {
    ReadRun(
        file, start, [](size_t) { return true; }, &out);
    // An end at the header means the wrapped part is empty.
    if (end != kHeaderSize)
      ReadRun(
          file, kHeaderSize, [end](size_t at) { return at < end; }, &out);
  } else {
    // Only a record's start is checked against `end`, so a record that begins before `end` is read
    // whole.
    ReadRun(
        file, start, [end](size_t at) { return at < end; }, &out);
  }
  return out;
}

void LogEventCacheReset() {
  // The next LogEventTextGet allocates a fresh cache.
  NLIBCSzHashFree(eventHash);
  eventHash = nullptr;
}

}  // namespace steps

extern "C" {

const char* LogTimeText(time_t t) {
  static char text[101];
  struct tm tm;
  text[0] = '\0';
  // A time that localtime_r cannot convert gives an empty text.
  if (localtime_r(&t, &tm)) std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

char* LogEventTextGet(unsigned long eventId, const char* lang, const char* p1, const char* p2, const char* p3,
                      const char* p4) {
  if (!lang) return nullptr;
  const std::string key = Hex(eventId);
  // Templates are grouped in catalogue sections by the id's bits above the low 20: 0x1234567 is
  // looked up in section "1200000".
  const std::string section = Hex(eventId & ~0xFFFFFUL);
  if (!eventHash && !(eventHash = NLIBCSzHashAlloc(2048))) {
    platform::Log(LOG_ERR, "malloc event hash failed");
    return nullptr;
  }
  const char* tmpl = NLIBCSzHashGetValue(eventHash, key.c_str());
  if (!tmpl) {
    const std::string catalogue = std::string(paths::kEventTextsDir) + lang + "/events";
    // The section is read into a hash of its own: the read returns the key count of the hash it
    // fills, and the cache already holds the keys of other sections.
    const int found = ReadSectionInto(steps::Sys(catalogue), section, &eventHash);
    if (found <= 0) {
      platform::Log(LOG_ERR, "section %s not found in %s", section.c_str(), catalogue.c_str());
    }
    tmpl = found > 0 ? NLIBCSzHashGetValue(eventHash, key.c_str()) : nullptr;
    if (!tmpl) {
      // Remembered as empty: a log holds the same unknown event many times.
      NLIBCSzHashSetValue(&eventHash, key.c_str(), "");
      if (found > 0) platform::Log(LOG_ERR, "event %s not found in %s", key.c_str(), catalogue.c_str());
      return nullptr;
    }
  }
  // An empty template is the cached mark of an unknown event.
  if (!*tmpl) return nullptr;
  const char* params[4] = {p1, p2, p3, p4};
  // Each "@n" is two characters, so the template length plus every parameter fits one use of each
  // parameter.
  size_t size = std::strlen(tmpl) + 1;
  for (const char* p : params) size += p ? std::strlen(p) : 0;
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return nullptr;
  size_t used = 0;
  auto put = [&](const char* text, size_t len) {
    // A parameter used twice can need more: template "@1@1" with p1 "abcdef" gets 11 bytes and
    // yields "abcdefabcd".
    len = std::min(len, size - 1 - used);  // stop when the result is full
    std::memcpy(out + used, text, len);
    used += len;
  };
  for (const char* c = tmpl; *c && used < size - 1; ++c) {
    if (c[0] == '@' && c[1] >= '1' && c[1] <= '4') {
      const char* p = params[c[1] - '1'];
      // A null or empty parameter leaves "@n" in the text as written.
      if (p && *p) {
        put(p, std::strlen(p));
        ++c;
        continue;
      }
    }
    put(c, 1);
  }
  out[used] = '\0';
  return out;
}

int UpdateLogRecordToText(FILE* out, const unsigned char* body, int len) {
  // A body shorter than the fixed fields cannot hold all six lengths and yields no line.
  if (!out || !body || len < static_cast<int>(kFixedBodySize)) return 0;
  const size_t size = static_cast<size_t>(len);
  const int level = Be16(body);
  const time_t when = static_cast<time_t>(Be32(body + 2));
  const size_t textLen[6] = {Be16(body + 6),  Be16(body + 8),  Be16(body + 14),
                             Be16(body + 16), Be16(body + 18), Be16(body + 20)};
  const unsigned long eventId = Be32(body + 10);
  std::string texts[6];
  size_t at = kFixedBodySize;
  for (int i = 0; i < 6; ++i) {
    // `at` never exceeds `size`, so this subtraction cannot wrap; a length past the body drops the
    // record.
    if (textLen[i] > size - at) return 0;  // runs short: no line
    texts[i].assign(reinterpret_cast<const char*>(body + at), textLen[i]);
    texts[i] = texts[i].c_str();  // a text ends at its first NUL
    at += textLen[i];
  }
  char* message =
      LogEventTextGet(eventId, "enu", texts[2].c_str(), texts[3].c_str(), texts[4].c_str(), texts[5].c_str());
  if (message && *message) {
    // Level 3 is "err", 2 is "warning", any other value "info".
    const char* word = level == 3 ? "err" : level == 2 ? "warning" : "info";
    std::fprintf(out, "%s\t%s\t%s:\t%s\n", word, LogTimeText(when), texts[1].c_str(), message);
  }
  std::free(message);
  return 0;
}

int UpdateLogToText(void) {
  const std::string dir = steps::Sys(paths::kTextLogDir);
  // An existing folder is accepted, so the step can run again.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  for (const char* name : kLogNames) {
    char ring[128];
    char text[128];
    std::snprintf(ring, sizeof ring, paths::kRingLogPattern, name);
    std::snprintf(text, sizeof text, paths::kTextLogPattern, name);
    const std::string ringPath = steps::Sys(ring);
    if (!steps::Exists(ringPath)) continue;
    SYSLOG(LOG_ERR, "Log Convert %s to %s", ring, text);
    // "w+" empties any text log left by an earlier run before writing.
    FILE* out = std::fopen(steps::Sys(text).c_str(), "w+");
    if (!out) {
      SYSLOG(LOG_ERR, "output log file open failed [%d]", errno);
      continue;
    }
    FILE* in = std::fopen(ringPath.c_str(), "r");
    if (!in) {
      SYSLOG(LOG_ERR, "input log file open failed [%d]", errno);
      std::fclose(out);
      continue;
    }
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
    for (std::string_view body : steps::RingLogRecords(bytes)) {
      UpdateLogRecordToText(out, reinterpret_cast<const unsigned char*>(body.data()),
                            static_cast<int>(body.size()));
    }
    std::fclose(in);
    std::fclose(out);
    // The ring file goes only after both files opened; a log that failed to open keeps its ring
    // file.
    unlink(ringPath.c_str());
  }
  return 0;
}

}  // extern "C"
