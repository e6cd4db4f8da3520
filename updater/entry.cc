// The program's entry: the first trace of every run, the command line, and the choice of mode.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "configupdate/configupdate.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "updater/globals.h"
#include "updater/package_trust.h"
#include "updater/run_lock.h"
#include "updater/run_modes.h"
#include "updater/status.h"
#include "updater/update_result.h"

namespace {

constexpr char kOptions[] = "hgxv:r:c:p:d:";
// Long options beyond the short ones: --help is -h; --verify DIR checks a package folder.
enum { kVerifyOption = 0x100 };
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"verify", required_argument, nullptr, kVerifyOption},
    {nullptr, 0, nullptr, 0},
};
constexpr char kAnotherRun[] = "Another update is running";
// A boot stage waits this long for an update that holds the run lock, then gives up unchanged.
constexpr int kBootStageLockWaitSeconds = 10;

// Option values are cut to the size of the buffer that keeps them.
template <size_t N>
void CopyCut(char (&buffer)[N], const char* value) {
  snprintf(buffer, N, "%s", value);
}

bool Exists(const char* systemPath) {
  return access(platform::SysPath(systemPath).c_str(), F_OK) == 0;
}

enum class Mode { kHelp, kDiskVersionCheck, kConfigUpgrade, kSystemUpdate, kBadOption };

// `quiet`: only find the mode (no log line, no getopt message); the globals it sets are reset
// afterwards by UPDTGlobalsReset.
Mode ParseOptions(int argc, char** argv, bool quiet = false) {
  bool diskCheck = false, configUpgrade = false;
  optind = 0;  // full re-initialisation of getopt, for a second run in one process
  opterr = quiet ? 0 : 1;
  for (int opt; (opt = getopt_long(argc, argv, kOptions, kLongOptions, nullptr)) != -1;) {
    switch (opt) {
      case kVerifyOption:
        break;  // handled before the run began (VerifyRequest)
      case 'h':
        return Mode::kHelp;
      case 'g':
        gGroupUpdate = 1;
        break;
      case 'x':
        gDecompressPackage = 1;
        break;
      case 'v':
        CopyCut(gUpdateVolume, optarg);
        break;
      case 'r':
        CopyCut(gUpdateVolume, optarg);
        gSkipPackageCheck = 1;
        break;
      case 'c':
        CopyCut(gszConfigStage, optarg);
        configUpgrade = true;
        break;
      case 'p':
        CopyCut(gszConfigVersionFile, optarg);
        break;
      case 'd':
        CopyCut(gUpdateVolume, optarg);
        diskCheck = true;
        break;
      default:
        if (!quiet) SYSLOG(LOG_ERR, "updater: invalid option [%c]", opt);
        return Mode::kBadOption;
    }
  }
  if (diskCheck) return Mode::kDiskVersionCheck;
  if (configUpgrade) return Mode::kConfigUpgrade;
  return Mode::kSystemUpdate;
}

// The folder of --verify, or null. A silent pass over the options: the check must change
// nothing, so it runs before the first trace of a run is written.
const char* VerifyRequest(int argc, char** argv) {
  const char* dir = nullptr;
  optind = 0;
  opterr = 0;
  for (int opt; (opt = getopt_long(argc, argv, kOptions, kLongOptions, nullptr)) != -1;)
    if (opt == kVerifyOption) dir = optarg;
  opterr = 1;
  return dir;
}

// A system update or a boot stage runs only while it holds the run lock, taken before the run's
// first trace so that a refused run leaves the progress file, the volume and the flash alone.
// 0, or the exit code of a refused run.
int TakeRunLock(Mode mode) {
  if (mode != Mode::kSystemUpdate && mode != Mode::kConfigUpgrade) return 0;
  int rc = UPDTRunLockTake(mode == Mode::kConfigUpgrade ? kBootStageLockWaitSeconds : 0);
  if (rc == 0) return 0;
  // A lock file that cannot be used keeps the run out as well (it was logged); only a lock that
  // another run holds is reported as such.
  if (rc == 1) {
    SYSLOG(LOG_ERR, "%s", kAnotherRun);
    UPDTLogWrite(kAnotherRun);
  }
  return UPDT_ERR_UPDATE_RUNNING;
}

}  // namespace

extern "C" int UPDTMain(int argc, char** argv) try {
  if (const char* dir = VerifyRequest(argc, argv)) return UPDTVerifyPackage(dir);
  if (int code = TakeRunLock(ParseOptions(argc, argv, true)); code != 0) return code;
  SYSLOG(LOG_ERR, "Start of the updater...");
  UPDTProgressSet('A', 0);
  UPDTLogCheckSize();
  UPDTLogWrite("Start of the update...");
  UPDTGlobalsReset();

  Mode mode = ParseOptions(argc, argv);
  if (mode == Mode::kHelp) {
    UPDTHelpPrint();
    return 0;
  }
  if (mode == Mode::kBadOption) return -1;
  if (!Exists(paths::kInitrd)) gNetworkInstall = 1;

  switch (mode) {
    case Mode::kDiskVersionCheck:
      return UPDTDiskVersionCheck();
    case Mode::kConfigUpgrade:
      return ConfigUpdateModeRun(gszConfigVersionFile, gszConfigStage);
    default:
      return UPDTSystemUpdate(argc > 0 ? argv[0] : "");
  }
} catch (const std::bad_alloc&) {
  // Memory exhaustion ends the run with the memory failure's exit code ("error_memory"), not
  // with an abort.
  SYSLOG(LOG_ERR, "updater: out of memory");
  return UPDT_ERR_MEMORY;
}
