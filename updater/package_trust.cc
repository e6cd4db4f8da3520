// The package check as the updater runs it: which files the update uses, the log lines, the
// exit code, and the digests handed on to the flash copy and the package move.
#include "updater/package_trust.h"

#include <cstdio>
#include <string>

#include "flash/patch_info.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "trust/expected.h"
#include "trust/package_check.h"
#include "updater/status.h"
#include "updater/update_result.h"

namespace {

// The update-log line for a verdict of not signed; RefusalLine hands out kNoMatch for every other
// refusal.
constexpr char kNotSigned[] = "The package is not signed by a trusted key";
constexpr char kNoMatch[] = "The package does not match its manifest";

// Every file of the folder that the update reads, writes to flash, runs or moves on.
trust::PackageFiles UsedFiles() {
  trust::PackageFiles used;
  used.files = {"VERSION", "hda1.tgz", "indexdb.tgz", paths::kBootloaderScript, "updater"};
  // The flash layout is selected before gPatchInfo is read, so the image files it names are
  // listed; the loop stops at gPatchInfoCount or PATCH_INFO_SLOTS, whichever is smaller, and skips
  // slots with no file.
  UPDTSelectFlashLayout();
  for (int i = 0; i < gPatchInfoCount && i < PATCH_INFO_SLOTS; ++i)
    if (gPatchInfo[i].file) used.files.emplace_back(gPatchInfo[i].file);
  used.folders = {"packages"};
  return used;
}

trust::CheckResult Check(const std::string& dir) {
  // The folder is checked as given: UPDTVerifyPackage maps it through the system root first,
  // UPDTPackageTrustCheck does not; the trusted keys folder is always mapped.
  trust::CheckResult r = trust::CheckPackage(dir, UsedFiles(), platform::SysPath(paths::kTrustedKeysDir));
  if (r.verdict != trust::Verdict::kAccepted) {
    SYSLOG(LOG_ERR, "package check: [%s] %s", r.file.c_str(), r.reason.c_str());
  } else if (!r.keyId.empty()) {
    SYSLOG(LOG_ERR, "package check: signed by key %s, trusted comment: %s", r.keyId.c_str(), r.trustedComment.c_str());
  } else {
    SYSLOG(LOG_ERR, "package check: %s", r.hasManifest ? "no key installed, the manifest matches"
                                                        : "no key installed and no manifest");
  }
  return r;
}

const char* RefusalLine(const trust::CheckResult& r) {
  return r.verdict == trust::Verdict::kNotSigned ? kNotSigned : kNoMatch;
}

}  // namespace

extern "C" int UPDTPackageTrustCheck(const char* dir) {
  // Cleared before anything else, so a null or refused folder leaves no digests from an earlier
  // check for the flash copy and the package move to compare against.
  trust::ClearExpectedDigests();
  if (!dir) return UPDT_ERR_PACKAGE_TRUST;
  trust::CheckResult r = Check(dir);
  if (r.verdict != trust::Verdict::kAccepted) {
    UPDTLogWrite(RefusalLine(r));
    return UPDT_ERR_PACKAGE_TRUST;
  }
  if (!r.keyId.empty()) {
    std::string line = "The package is signed by key " + r.keyId + ": " + r.trustedComment;
    UPDTLogWrite(line.c_str());
  }
  // Only an accepted package records its entries' digests, which the later steps compare the files
  // they use with.
  trust::ExpectDigests(dir, r.entries);
  return 0;
}

extern "C" int UPDTVerifyPackage(const char* dir) {
  if (!dir) return UPDT_ERR_PACKAGE_TRUST;
  // The command-line verification reports on standard output instead of the update log, and
  // returns 0 even when no key is installed and the package has no manifest.
  trust::CheckResult r = Check(platform::SysPath(dir));
  if (r.verdict != trust::Verdict::kAccepted) {
    std::printf("%s: %s: %s\n", RefusalLine(r), r.file.c_str(), r.reason.c_str());
    return UPDT_ERR_PACKAGE_TRUST;
  }
  if (!r.keyId.empty())
    std::printf("verified: signed by key %s, trusted comment: %s\n", r.keyId.c_str(), r.trustedComment.c_str());
  else if (r.hasManifest)
    std::printf("verified: no key installed; the package matches its manifest\n");
  else
    std::printf("not verified: no key installed and the package has no manifest\n");
  return 0;
}
