// Row selection and the two ways into the engine.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "configupdate/configupdate.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

constexpr int kValueSize = 64;

struct StageWord {
  const char* word;
  ConfigUpdateStage stage;
};

// Looked up in this order, compared exactly.
constexpr StageWord kStageWords[] = {
    {"before_service_start", CONFIG_UPDATE_BEFORE_SERVICE_START},
    {"before_network_start", CONFIG_UPDATE_BEFORE_NETWORK_START},
    {"before_space_assemble", CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE},
    {"before_scemd_start", CONFIG_UPDATE_BEFORE_SCEMD_START},
    {"all", CONFIG_UPDATE_ALL},
};

bool StageFromWord(const char* word, ConfigUpdateStage* stage) {
  for (const StageWord& s : kStageWords) {
    if (strcmp(word, s.word) == 0) {
      *stage = s.stage;
      return true;
    }
  }
  return false;
}

// Leading decimal digits (blanks and a sign allowed), no digits gives 0. Values beyond 32 bits
// are held at the 32-bit limits instead of wrapping into an arbitrary build number.
int32_t ParseDecimal(const char* text) {
  long long value = strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool ReadKey(const char* path, const char* key, char* value) {
  value[0] = '\0';
  std::string file = platform::SysPath(path);
  return NLIBCFileGetKeyValue(file.c_str(), key, value, kValueSize, 0) >= 1;
}

bool StageMatches(ConfigUpdateStage wanted, ConfigUpdateStage row) {
  return wanted == CONFIG_UPDATE_ALL || wanted == row;
}

}  // namespace

extern "C" int ConfigUpdateInfoGet(const char* versionFile, const char* stageWord,
                                   ConfigUpdateInfo* info) {
  if (!versionFile || !stageWord || !info) {
    SYSLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  if (!StageFromWord(stageWord, &info->stage)) {
    SYSLOG(LOG_ERR, "bad parameters: %s", stageWord);
    return -1;
  }
  char value[kValueSize];
  if (!ReadKey(versionFile, "buildnumber", value)) {
    SYSLOG(LOG_ERR, "failed to get buildnumber from %s", versionFile);
    return -1;
  }
  info->buildNumber = ParseDecimal(value);
  if (info->buildNumber == 0) {
    SYSLOG(LOG_ERR, "bad original version number: %s, event: %s", value, stageWord);
    return -1;
  }
  info->smallFixNumber = ReadKey(versionFile, "smallfixnumber", value) ? ParseDecimal(value) : -1;
  SYSLOG(LOG_ERR, "Original info before upgrade, orxversion: %d, smallfixnumber: %d, event: %s",
         info->buildNumber, info->smallFixNumber, stageWord);
  return 0;
}

namespace {

// An exception that leaves a step (a stream read that threw, memory exhausted) is that step's
// failure: it never ends the run, so the later steps still get their turn.
int RunStep(ConfigUpdateStep step) {
  try {
    return step();
  } catch (const std::exception& e) {
    SYSLOG(LOG_ERR, "step ended by an exception: %s", e.what());
  } catch (...) {
    SYSLOG(LOG_ERR, "step ended by an exception");
  }
  return -1;
}

}  // namespace

extern "C" int ConfigUpdateTableRun(uint32_t buildNumber, ConfigUpdateStage stage,
                                    const ConfigUpdateEntry* table) {
  if (!table) {
    SYSLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  int result = 0;
  for (const ConfigUpdateEntry* row = table; row->step; ++row) {
    if (!StageMatches(stage, row->stage)) continue;
    if (row->buildNumber == 0) {
      if (RunStep(row->step) < 0) {
        // Every-boot rows have no build of their own: the old build is what identifies the run.
        SYSLOG(LOG_ERR, "failed to update config for version: %d", static_cast<int>(buildNumber));
        result = -1;
      }
    } else if (buildNumber <= row->buildNumber) {
      SYSLOG(LOG_ERR, "update config for version: %d", static_cast<int>(row->buildNumber));
      if (RunStep(row->step) < 0) {
        SYSLOG(LOG_ERR, "failed to exec %d", static_cast<int>(row->buildNumber));
        result = -1;
      }
    }
  }
  return result;
}

namespace configupdate {

int RunMode(const char* versionFile, const char* stageWord, const ConfigUpdateEntry* buildTable,
            const ConfigUpdateEntry* startupTable) {
  ConfigUpdateInfo info{};
  if (ConfigUpdateInfoGet(versionFile, stageWord, &info) != 0) return -1;
  auto build = static_cast<uint32_t>(info.buildNumber);
  // The start-up table runs whatever the build table's result.
  int buildResult = ConfigUpdateTableRun(build, info.stage, buildTable);
  int startupResult = ConfigUpdateTableRun(build, info.stage, startupTable);
  return (buildResult == -1 || startupResult == -1) ? -1 : 0;
}

int RunAfterUpdate(const ConfigUpdateEntry* buildTable) {
  ConfigUpdateInfo info{};
  if (ConfigUpdateInfoGet(paths::kDefaultsVersion, "all", &info) != 0) return -1;
  if (ConfigUpdateTableRun(static_cast<uint32_t>(info.buildNumber), info.stage, buildTable) != 0)
    SYSLOG(LOG_ERR, "faile to do config update");
  return 0;
}

}  // namespace configupdate

extern "C" int ConfigUpdateModeRun(const char* versionFile, const char* stageWord) {
  return configupdate::RunMode(versionFile, stageWord, gConfigUpdateBuildTable,
                               gConfigUpdateStartupTable);
}

extern "C" int ConfigUpdateAfterUpdate(void) {
  return configupdate::RunAfterUpdate(gConfigUpdateBuildTable);
}
