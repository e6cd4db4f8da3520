/*
 * Builds and signs the MANIFEST of a package folder. WriteManifest writes the listing that
 * trust::MakeManifest produces for the folder. SignManifest then reads that file back and writes
 * its minisign signature beside it as MANIFEST.minisig, so WriteManifest must run first. Each
 * function returns an empty string on success and a message on failure.
 */
#include "mkpatch/sign_package.h"

#include <ctime>
#include <fstream>

#include "platform/read_file.h"
#include "trust/minisign.h"
#include "trust/package_check.h"

namespace mkpatch {
namespace {

std::string Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A stream that failed to open or to write tests false after the flush, so an empty result means
  // the whole text reached the file.
  return out.flush() ? "" : "cannot write " + path;
}

}  // namespace

std::string ReadWhole(const std::string& path, std::string& text) {
  // Not through a stream buffer: its read error (a folder given as the key) would read as an
  // empty file.
  return platform::ReadWholeFile(path, &text) == 0 ? "" : "cannot read " + path;
}

std::string WriteManifest(const std::string& dir) {
  std::string error;
  std::string text = trust::MakeManifest(dir, error);
  if (!error.empty()) return error;
  if (text.empty()) return dir + ": no files to list";
  return Write(dir + "/MANIFEST", text);
}

std::string SignManifest(const std::string& dir, const std::string& secretKey, std::string trustedComment,
                         bool prehashed) {
  trust::SecretKey key;
  if (std::string why = trust::ParseSecretKey(secretKey, key); !why.empty()) return why;
  std::string manifest;
  if (std::string why = ReadWhole(dir + "/MANIFEST", manifest); !why.empty()) return why;
  // Without a caller's comment, the default gives the signing time in seconds and the file name,
  // and adds \thashed when the manifest is signed prehashed.
  if (trustedComment.empty())
    trustedComment = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:MANIFEST" + (prehashed ? "\thashed" : "");
  std::string sig = trust::Sign(key, manifest, trustedComment, prehashed);
  if (sig.empty()) return "cannot sign (a trusted comment must be one line)";
  return Write(dir + "/MANIFEST.minisig", sig);
}

}  // namespace mkpatch
