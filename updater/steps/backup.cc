// Backup configuration steps.
#include "steps/backup.h"

#include <dirent.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/safe_file.h"
#include "records/kivo_share.h"
#include "stepio.h"
#include "storage/volume.h"

namespace {

// Size of the bkp_folders value SharesToFolders accepts and of the full_path buffer in
// UpdateLunBkpDestType.
constexpr int kFoldersSize = 4095;
constexpr char kBkpInfoDb[] = "kivobkpinfo.db";
constexpr char kArchiveDb[] = "_Kivo_NetShareArchive.db";
// The marker file created in each backed-up sub-folder that an archive database lists.
constexpr char kMetaUpdate[] = ".MetaUpdate";

// Deleters so that lists and hashes held by unique_ptr are freed on every return path.
struct ListFree {
  void operator()(NLIBC_SZLIST* l) const { NLIBCSzListFree(l); }
};
struct HashFree {
  void operator()(NLIBC_SZHASH* h) const { NLIBCSzHashFree(h); }
};
using List = std::unique_ptr<NLIBC_SZLIST, ListFree>;
using Hash = std::unique_ptr<NLIBC_SZHASH, HashFree>;

// Pushes through the owner's pointer, which a growing list replaces.
template <typename Fn>
auto WithRaw(List& list, Fn fn) {
  // Released before the call because the callee may free the list and hand back a new one;
  // resetting with what comes back keeps exactly one owner, so nothing is freed twice or leaked.
  NLIBC_SZLIST* raw = list.release();
  auto ret = fn(&raw);
  list.reset(raw);
  return ret;
}

// "photo,video" -> "/photo:/video"; false when the result would not fit the 4095-byte buffer.
bool SharesToFolders(std::string_view shares, std::string* folders) {
  folders->clear();
  if (shares.empty()) return true;
  *folders = "/";
  for (char c : shares) {
    if (c == ',') {
      *folders += ":/";
    } else {
      *folders += c;
    }
  }
  // The leading '/' is not counted: the check passes up to 4094 characters in all, which leaves
  // room for the terminator in a 4095-byte buffer. Empty shares gave an empty result above.
  return folders->size() - 1 <= kFoldersSize - 2;
}

// Copies the file `from` into the new temporary file `to` (synced, with `from`'s mode), in the
// process. False with the record set.
bool CopyInto(const std::string& from, platform::UniqueTemp& to) {
  // A temporary file that could not be created is reported as an open error.
  if (!to.created()) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return false;
  }
  std::string data;
  if (platform::ReadWholeFile(from, &data) != 0) {
    NLIBC_ERR_SET(NLIBC_ERR_READ);
    return false;
  }
  struct stat st {};
  // The data is synced before the mode is set and the file closed, so the copy is complete on disk
  // before anything works on it; only the permission bits of from's mode are kept.
  if (stat(from.c_str(), &st) != 0 || !platform::WriteAll(to.fd(), data) || fsync(to.fd()) != 0 ||
      fchmod(to.fd(), st.st_mode & 07777) != 0 || !to.Close()) {
    NLIBC_ERR_SET(NLIBC_ERR_WRITE);
    return false;
  }
  return true;
}

// A path component list that stays where it is put: no "..", no empty parts.
[[maybe_unused]] bool IsPlainRelative(std::string_view rel) {  // unused without SQLite
  // Each component is checked, including the last: "a/b" passes, while "a/", "a//b", "./a",
  // "a/../b" and "/a" fail; for "a/" the second pass finds an empty part after the slash.
  if (rel.empty() || rel.front() == '/') return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    const std::string_view part = rel.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// Marks the copies of the backed-up sub-folders listed by one archive database.
void MarkFromArchive(const std::string& sharePath, const std::string& entry, const std::string& dbPath) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  bool failed = false;
  // Both handles are released at the end on every path, a failed open included, since it may still
  // return a database handle.
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    SYSLOG(LOG_ERR, "Fail to open backup database (%s)", dbPath.c_str());
    failed = true;
  } else if (sqlite3_prepare_v2(db, "select * from share_archive_tb;", -1, &stmt, nullptr) != SQLITE_OK) {
    SYSLOG(LOG_ERR, "Fail to query archive database");
    failed = true;
  } else {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // Column 0 is taken as the archived folder's full path; SQLite returns NULL for a NULL
      // column.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      bool rowFailed = false;
      char volRoot[1024];
      if (!text) {
        SYSLOG(LOG_ERR, "Invalid parameter");
        rowFailed = true;
      } else if (share_vol_path_get(text, volRoot, sizeof volRoot) != 0) {
        SYSLOG(LOG_ERR, "Fail to invoke KIVOShareNamePathGet()");
        rowFailed = true;
      } else {
        const std::string_view full(text);
        const size_t rootLen = std::strlen(volRoot);
        // rest is what follows volRoot and one separator: a text "/vol1/share/photo/2020" with a
        // 5-character volRoot "/vol1" gives "share/photo/2020"; a text no longer than volRoot plus
        // one gives an empty rest.
        const std::string_view rest =
            full.size() > rootLen + 1 ? full.substr(rootLen + 1) : std::string_view();
        // A rest without a slash names nothing below a top folder and is skipped without a
        // failure.
        if (rest.find('/') != std::string_view::npos) {
          // The row comes from a file on a data volume: it must name a folder below the share,
          // never a place outside the backup destination.
          if (!IsPlainRelative(rest)) {
            SYSLOG(LOG_ERR, "Invalid parameter");
            rowFailed = true;
          } else {
            // %.*s is needed because rest is a string_view without a terminator; sharePath
            // "/Backup", entry "task1" and rest "share/photo" give
            // "/Backup/task1/share/photo/.MetaUpdate".
            char* marker = NLIBCStrGet("%s/%s/%.*s/%s", sharePath.c_str(), entry.c_str(),
                                       static_cast<int>(rest.size()), rest.data(), kMetaUpdate);
            if (!marker) {
              SYSLOG(LOG_ERR, "Fail to invoke NLIBCStrGet()");
              rowFailed = true;
            } else {
              // On a data volume every user can plant links: the marker is reached without
              // following one at any folder on the way, and its mode is set on the descriptor.
              const int fd = platform::OpenInPlaceBeneath(
                  steps::Sys("/"), marker[0] == '/' ? marker + 1 : marker, O_WRONLY, 0666);
              if (fd < 0) {
                SYSLOG(LOG_ERR, "Fail to invoke NLIBCFileTouch() (%s) (%d)(%s)", marker, errno,
                       std::strerror(errno));
                rowFailed = true;
              } else {
                // The mode is set on the open descriptor, so the umask applied at creation does
                // not narrow it to less than 0777.
                if (fchmod(fd, 0777) != 0) {
                  SYSLOG(LOG_ERR, "Fail to invoke chmod() (%s) (%d)(%s)", marker, errno, std::strerror(errno));
                  rowFailed = true;
                }
                close(fd);
              }
              NLIBCStrFree(marker);
            }
          }
        }
      }
      // A failed row is logged and the loop goes on with the next one.
      if (rowFailed) SYSLOG(LOG_ERR, "Fail to mark folder base backup");
    }
    // Any result other than SQLITE_DONE means stepping stopped on an error, not at the last row.
    if (rc != SQLITE_DONE) SYSLOG(LOG_ERR, "sqlite3_step: [%d] %s\n", rc, sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (failed) SYSLOG(LOG_ERR, "Fail to check folder base backup");
}

}  // namespace

extern "C" {

// A file that is not regular returns 0: nothing to convert. Each section gets bkp_folders derived
// from bkp_shares when it has none, loses bkp_shares, and is written back.
int UpdateBkpShareToFolder(const char* szFile) {
  if (!szFile) return -1;
  const std::string file = steps::Sys(szFile);
  if (!NLIBCFileIsRegular(file.c_str())) return 0;
  Hash hash(NLIBCSzHashAlloc(1024));
  List sections(NLIBCSzListAlloc(1024));
  if (!hash || !sections) {
    SYSLOG(LOG_ERR, "Out of memory");
    return -1;
  }
  const int count =
      WithRaw(sections, [&](NLIBC_SZLIST** l) { return NLIBCFileEnumSection(file.c_str(), l); });
  // Zero sections and a failed enumeration are both taken as nothing to do.
  if (count <= 0) return 0;
  for (int i = 0; i < sections->count; ++i) {
    const std::string section = NLIBCSzListGet(sections.get(), i);
    // The hash is released around calls that may replace its pointer, as WithRaw does for lists.
    NLIBC_SZHASH* h = hash.release();
    NLIBCFileGetSection(file.c_str(), section.c_str(), &h);
    hash.reset(h);
    if (!NLIBCSzHashGetValue(hash.get(), "bkp_folders")) {
      const char* shares = NLIBCSzHashGetValue(hash.get(), "bkp_shares");
      std::string folders;
      // A section with neither key fails the whole file; sections before it are already rewritten,
      // later ones stay as they were.
      if (!shares || !SharesToFolders(shares, &folders)) {
        SYSLOG(LOG_ERR, "Fail to convert bkp_share to bkp_folder in %s", szFile);
        return -1;
      }
      h = hash.release();
      const int set = NLIBCSzHashSetValue(&h, "bkp_folders", folders.c_str());
      hash.reset(h);
      if (set < 0) {
        SYSLOG(LOG_ERR, "Out of memory");
        return -1;
      }
    }
    // bkp_shares is dropped even when bkp_folders already existed, so the section is written with
    // bkp_folders only.
    NLIBCSzHashRemoveKey(hash.get(), "bkp_shares");
    NLIBCFileSetSection(file.c_str(), section.c_str(), nullptr, hash.get(), "\t%s=\"%s\"\n");
    // Cleared so the values of this section do not reach the next one.
    NLIBCSzHashClear(hash.get());
  }
  return 0;
}

// Stops at the first file that fails; a missing file counts as converted.
int UpdateBkpConf(void) {
  const struct {
    const char* file;
    const char* failure;
  } files[] = {{paths::kLocalBkpConf, "Failed to UpdateLocalBkpConf"},
               {paths::kNetBkpConf, "Failed to UpdateNetBkpConf"},
               {paths::kNetBkpS3Conf, "Failed to UpdateS3BkpConf"}};
  for (const auto& f : files) {
    if (UpdateBkpShareToFolder(f.file) < 0) {
      SYSLOG(LOG_ERR, "%s", f.failure);
      return -1;
    }
  }
  return 0;
}

// Rewrites each task's dest_type from a digit to a word: "1" becomes "network", "0" is judged from
// the share named in full_path.
int UpdateLunBkpDestType(void) {
  const std::string task = steps::Sys(paths::kLunBkpTaskConf);
  if (!NLIBCFileIsRegular(task.c_str())) return 0;
  // The working copy holds the tasks' server passwords: it is made under a unique name beside
  // the task file (never at a fixed name in /tmp), and removed on every failure.
  platform::UniqueTemp reserved(task);
  if (!CopyInto(task, reserved)) {
    SYSLOG(LOG_ERR, "failed to copy LUN backup config file" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  // Every read and write below goes to the copy; the task file changes only through the rename at
  // the end.
  const std::string& copy = reserved.name();
  List sections(NLIBCSzListAlloc(1024));
  if (!sections) {
    SYSLOG(LOG_ERR, "Failed to NLIBCSzListAlloc, errno=0X%X", NLIBCErrGet());
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  const int count =
      WithRaw(sections, [&](NLIBC_SZLIST** l) { return NLIBCFileEnumSection(copy.c_str(), l); });
  // Unlike UpdateBkpShareToFolder, a task file with no sections is a failure here.
  if (count <= 0) {
    SYSLOG(LOG_ERR, "failed to enum LUN backup task" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  for (int i = 0; i < sections->count; ++i) {
    const char* section = NLIBCSzListGet(sections.get(), i);
    char destType[1024] = "";
    if (NLIBCFileGetSectionValue(copy.c_str(), section, "dest_type", destType, sizeof destType) < 0) {
      SYSLOG(LOG_ERR, "failed to get the dest type of section \"%s\"" NLIBC_ERR_FMT, section, NLIBC_ERR_ARGS);
      // A section skipped here keeps its old dest_type.
      continue;
    }
    const char* kind = nullptr;
    // Any other value, a word written by an earlier run included, is logged as illegal and the
    // section left unchanged.
    if (std::strcmp(destType, "1") == 0) {
      kind = "network";
    } else if (std::strcmp(destType, "0") == 0) {
      char fullPath[kFoldersSize] = "";
      if (NLIBCFileGetSectionValue(copy.c_str(), section, "full_path", fullPath, sizeof fullPath) < 0) {
        SYSLOG(LOG_ERR, "failed to get path of section \"%s\"" NLIBC_ERR_FMT, section, NLIBC_ERR_ARGS);
        continue;
      }
      // The share name is full_path up to the first '/': "Public/backups" looks up "Public".
      char* slash = std::strchr(fullPath, '/');
      if (!slash) {
        SYSLOG(LOG_ERR, "unable to get share name");
        continue;
      }
      *slash = '\0';
      PKIVOSHARE share = nullptr;
      // A share that is not found leaves share null and the task is judged external.
      if (KIVOShareGet(fullPath, &share) < 0 && NLIBCErrGet() != KIVO_SHARE_ERR_NOT_FOUND) {
        // No share can be looked up at all (no share database): the task keeps its value.
        SYSLOG(LOG_ERR, "failed to get share, dest type of section \"%s\" kept" NLIBC_ERR_FMT,
               section, NLIBC_ERR_ARGS);
      } else if (!share) {
        SYSLOG(LOG_ERR, "failed to get share, assume share is external device" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
        kind = "external";
      } else {
        VOLUME_NUM vol{};
        if (VolumePathParse(share->path, &vol) <= 0) {
          SYSLOG(LOG_ERR, "fail to parse volume infomation" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
        } else if (vol.volKind == 4 || vol.volKind == 8) {
          kind = "external";
        } else if (vol.volKind == 1 || vol.volKind == 2) {
          kind = "internal";
        }
      }
      KIVOShareFree(share);
    } else {
      SYSLOG(LOG_ERR, "illegal value for dest_type");
      continue;
    }
    // A share volume that cannot be classified keeps its old value rather than an invented one.
    if (!kind) continue;
    if (NLIBCFileSetSectionValue(copy.c_str(), section, "dest_type", kind, "\t%s=%s\n") < 0) {
      SYSLOG(LOG_ERR, "failed to set dest loc type" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    }
  }
  // The copy replaces the task file in one rename; when it fails the task file keeps its old
  // content.
  if (!reserved.RenameOver(task)) {
    NLIBC_ERR_SET(NLIBC_ERR_RENAME);
    SYSLOG(LOG_ERR, "failed to move LUN backup config file back" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

int UpdateFolderBackupMark(void) {
  List shares(NLIBCSzListAlloc(1024));
  if (!shares) {
    SYSLOG(LOG_ERR, "Out of memory");
    return -1;
  }
  // A failed enumeration stops the step; shares whose path or folder cannot be read are only
  // skipped.
  if (WithRaw(shares, [](NLIBC_SZLIST** l) { return KIVOShareEnum(l, 519); }) < 0) {
    SYSLOG(LOG_ERR, "Fail to enum share folder");
    return -1;
  }
  for (int i = 0; i < shares->count; ++i) {
    const char* name = NLIBCSzListGet(shares.get(), i);
    char sharePath[1024];
    if (KIVOSharePathGet(name, sharePath, sizeof sharePath) < 0) {
      SYSLOG(LOG_ERR, "Fail to get share path (%s)", name);
      continue;
    }
    DIR* dir = opendir(steps::Sys(sharePath).c_str());
    if (!dir) {
      SYSLOG(LOG_ERR, "Fail to open folder (%s) (%m)", sharePath);
      continue;
    }
    // A top folder holding both kivobkpinfo.db and the archive database under @app is taken as a
    // backup destination whose archive lists the folders to mark.
    while (const dirent* ent = readdir(dir)) {
      const std::string entry = ent->d_name;
      if (entry == "." || entry == "..") continue;
      const std::string folder = std::string(sharePath) + "/" + entry;
      if (!NLIBCFileIsDir(steps::Sys(folder).c_str())) continue;
      const std::string info = steps::Sys(folder + "/" + kBkpInfoDb);
      const std::string archive = steps::Sys(folder + "/@app/" + kArchiveDb);
      if (!NLIBCFileIsRegular(info.c_str()) || !NLIBCFileIsRegular(archive.c_str())) continue;
      // sharePath is passed unmapped: the marker path is built from it and opened beneath the
      // mapped root.
      MarkFromArchive(sharePath, entry, archive);
    }
    closedir(dir);
  }
  // 0 even when shares were skipped or markers failed; those are only logged.
  return 0;
}

int UpdateFolderBackupMeta(void) {
  // Fails only when the share list cannot be allocated or enumerated.
  if (UpdateFolderBackupMark() < 0) {
    SYSLOG(LOG_ERR, "Fail to update folder base metadata");
    return -1;
  }
  return 0;
}

}  // extern "C"
