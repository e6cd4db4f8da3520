// Stored password steps.
#include "steps/passwords.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corelib/nlibc_crypt.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "netadmin/ddns.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "stepio.h"

using steps::Sys;

namespace {

constexpr char kQuotedLine[] = "%s=\"%s\"\n";

// Wipes a buffer that held a password when it goes out of scope.
template <size_t N>
struct SecretBuf {
  char data[N] = {};
  ~SecretBuf() { explicit_bzero(data, N); }
};

// Legacy form to current form: 0, or -1 after logging. `legacy` holds the stored text.
int Reencrypt(const char* legacy, char* current, int currentSize) {
  const size_t len = strlen(legacy);
  std::vector<unsigned char> decoded(len + 4);
  int decodedLen = static_cast<int>(decoded.size());
  if (KIVOEncodingBase64Decode(legacy, static_cast<int>(len), decoded.data(), &decodedLen) != 0) {
    SYSLOG(LOG_ERR, "KIVOEncodingBase64Decode failed");
    return -1;
  }
  // The legacy text holds the cipher bytes followed by their terminating zero (unless the
  // encoder stopped early). Decrypting every byte but that zero keeps a password whose cipher
  // bytes hold a zero of their own, wherever the legacy text still has the bytes after it.
  size_t n = static_cast<size_t>(decodedLen);
  if (n > 0 && decoded[n - 1] == 0) --n;
  SecretBuf<4096> plain;
  if (n >= sizeof plain.data) n = sizeof plain.data - 1;
  if (KIVOBufCrypt(decoded.data(), reinterpret_cast<unsigned char*>(plain.data), static_cast<int>(n)) != 0) {
    explicit_bzero(decoded.data(), decoded.size());
    SYSLOG(LOG_ERR, "NLIBCryptSzEncrypt failed");
    return -1;
  }
  explicit_bzero(decoded.data(), decoded.size());
  plain.data[n] = '\0';  // a text ends at its first zero
  if (!NLIBCryptSzEncrypt(plain.data, current, currentSize)) {
    SYSLOG(LOG_ERR, "NLIBCryptSzEncrypt failed");
    return -1;
  }
  return 0;
}

// "name:uid:..." with a decimal uid below 1024: a system account.
bool SystemAccountLine(const char* line) {
  const char* p = line + strspn(line, " \t");
  if (*p == '#' || *p == '\n' || *p == '\0') return false;
  const char* colon = strchr(p, ':');
  if (!colon) return false;
  const char* digits = colon + 1;
  size_t count = strspn(digits, "0123456789");
  if (count == 0 || digits[count] != ':') return false;
  unsigned long uid = 0;
  for (size_t i = 0; i < count; ++i) {
    uid = uid * 10 + static_cast<unsigned long>(digits[i] - '0');
    if (uid >= 1024) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int UpdateEventPassCrypt(void) {
  const std::string info = Sys(paths::kKivoinfo);
  SecretBuf<4095> plain;
  if (NLIBCFileGetKeyValue(info.c_str(), "eventpass", plain.data, sizeof plain.data, 0) < 1) return 0;
  SecretBuf<4095> crypted;
  if (KIVOStrCrypt(plain.data, crypted.data, sizeof crypted.data) != 0) {
    SYSLOG(LOG_ERR, "KIVOStrCrypt failed");
    return -1;
  }
  // The encrypted bytes and their terminating zero, cut before a group that begins with zero.
  const char* encoded = KIVOEncodingBase64Encode(reinterpret_cast<const unsigned char*>(crypted.data),
                                                 static_cast<int>(strlen(plain.data)) + 1, 1);
  if (!encoded) {
    SYSLOG(LOG_ERR, "KIVOEncodingBase64Encode failed");
    return -1;
  }
  if (NLIBCFileSetKeyValue(info.c_str(), "eventpasscrypted", encoded, kQuotedLine) < 0) {
    SYSLOG(LOG_ERR, "NLIBCFileSetKeyValue failed");
    return -1;
  }
  if (NLIBCFileRemoveKey(info.c_str(), "eventpass") < 0) {
    SYSLOG(LOG_ERR, "NLIBCFileRemoveKey failed");
    return -1;
  }
  return 0;
}

int UpdateEventPassReencrypt(void) {
  const std::string info = Sys(paths::kKivoinfo);
  SecretBuf<4096> legacy;
  if (NLIBCFileGetKeyValue(info.c_str(), "eventpasscrypted", legacy.data, sizeof legacy.data, 0) < 1) return 0;
  SecretBuf<4096> current;
  if (Reencrypt(legacy.data, current.data, sizeof current.data) != 0) return -1;
  if (NLIBCFileSetKeyValue(info.c_str(), "eventpasscrypted", current.data, kQuotedLine) < 0) {
    SYSLOG(LOG_ERR, "NLIBCFileSetKeyValue failed");
    return -1;
  }
  return 0;
}

int UpdateSmsPassReencrypt(void) {
  const std::string sms = Sys(paths::kKivoSmsConf);
  SecretBuf<4095> legacy;
  if (NLIBCFileGetSectionValue(sms.c_str(), "kivosms", "passwd", legacy.data, sizeof legacy.data) < 0) return 0;
  SecretBuf<4095> current;
  if (Reencrypt(legacy.data, current.data, sizeof current.data) != 0) return -1;
  if (NLIBCFileSetSectionValue(sms.c_str(), "kivosms", "passwd", current.data, kQuotedLine) < 0) {
    SYSLOG(LOG_ERR, "NLIBCFileSetKeyValue failed");
    return -1;
  }
  return 0;
}

int UpdateDDNSPassCrypt(void) {
  const std::string ddns = Sys(paths::kDdnsConf);
  NLIBC_SZLIST* names = NLIBCSzListAlloc(1024);
  if (!names) return 0;
  if (NLIBCFileEnumSection(ddns.c_str(), &names) <= 0) {
    NLIBCSzListFree(names);
    return 0;
  }
  // Sections are read and written by name. A name the account list cannot hold (it is cut, so
  // the write would land in the section of the cut name) or a name that stands twice (the write
  // replaces both) would have a password converted twice and another one lost: such a section
  // is logged and left as it is.
  constexpr size_t kNameMax = sizeof(KIVO_DDNS_NODE::szName) - 1;
  for (int i = 0; i < names->count; ++i) {
    const char* name = NLIBCSzListGet(names, i);
    if (strlen(name) > kNameMax) {
      SYSLOG(LOG_ERR, "DDNS section [%s] is not converted: name longer than %zu characters", name, kNameMax);
      continue;
    }
    int same = 0;
    bool first = true;
    for (int j = 0; j < names->count; ++j) {
      if (strcmp(NLIBCSzListGet(names, j), name) != 0) continue;
      if (j < i) first = false;
      ++same;
    }
    if (same > 1) {
      if (first) SYSLOG(LOG_ERR, "DDNS section [%s] is not converted: %d sections of that name", name, same);
      continue;
    }
    SecretBuf<173> plain;
    if (NLIBCFileGetSectionValue(ddns.c_str(), name, "passwd", plain.data, sizeof plain.data) < 0) continue;
    SecretBuf<173> current;
    if (NLIBCryptSzEncrypt(plain.data, current.data, sizeof current.data))
      NLIBCFileSetSectionValue(ddns.c_str(), name, "passwd", current.data, "\t%s=%s\n");
  }
  NLIBCSzListFree(names);
  return 0;
}

int UpdateSmbPasswd(void) {
  const std::string path = Sys(paths::kSmbPasswd);
  FILE* in = fopen(path.c_str(), "re");
  if (!in) return -1;
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    SYSLOG(LOG_ERR, "mkstemp tmpfile failed, %m");
    fclose(in);
    return -1;
  }
  FILE* out = fdopen(fd, "w");
  if (!out) {
    SYSLOG(LOG_ERR, "open tmpfile failed, %m");
    close(fd);
    unlink(tmp.c_str());
    fclose(in);
    return -1;
  }
  bool ok = true;
  char* line = nullptr;
  size_t cap = 0;
  errno = 0;
  ssize_t length;
  while ((length = getline(&line, &cap, in)) >= 0) {
    if (SystemAccountLine(line)) continue;
    // Written by length, so a line is copied whole whatever bytes it holds.
    if (fwrite(line, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length)) {
      // The line carries the account's password hashes: only its name goes to the log.
      const std::string name(line, strcspn(line, ":\n"));
      SYSLOG(LOG_ERR, "fputs failed (%m) %s", name.c_str());
      ok = false;  // the copy is incomplete: it must not replace the file
    }
  }
  free(line);
  if (ferror(in)) {
    SYSLOG(LOG_ERR, "read smbpasswd failed (%m) %d", errno);
    ok = false;
  }
  // The password file keeps its owner and permission bits.
  struct stat st;
  if (fstat(fileno(in), &st) == 0) {
    if (fchown(fileno(out), st.st_uid, st.st_gid) != 0) { /* a copy owned by the caller still works */ }
    fchmod(fileno(out), st.st_mode & 07777);
  }
  fclose(in);
  if (fflush(out) != 0 || ferror(out) || fsync(fileno(out)) != 0) {
    SYSLOG(LOG_ERR, "write [%s] failed (%m) %d", tmp.c_str(), errno);
    ok = false;
  }
  if (fclose(out) != 0 && ok) {
    SYSLOG(LOG_ERR, "write [%s] failed (%m) %d", tmp.c_str(), errno);
    ok = false;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

}  // extern "C"
