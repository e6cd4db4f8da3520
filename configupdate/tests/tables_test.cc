// The two tables against their specified order. A step's owner adds its row here, at its
// numbered position, in the same commit that adds the row to tables.cc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configupdate/configupdate.h"
#include "steps/backup.h"
#include "steps/logs.h"
#include "steps/settings.h"
#include "steps/services.h"
#include "steps/passwords.h"
#include "steps/sched_tasks.h"
#include "steps/obsolete.h"
#include "steps/startup.h"

namespace {

// The step's name travels with its pointer so a mismatch prints identifiers, not addresses.
struct Row {
  uint32_t build;
  ConfigUpdateStep step;
  const char* name;
  ConfigUpdateStage stage;
};

// #step turns the step identifier into its name string, so the name can never drift from the
// pointer.
#define ROW(build, step, stage) Row{build, step, #step, stage}

[[maybe_unused]] constexpr ConfigUpdateStage kNetwork = CONFIG_UPDATE_BEFORE_NETWORK_START;
[[maybe_unused]] constexpr ConfigUpdateStage kSpace = CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE;
[[maybe_unused]] constexpr ConfigUpdateStage kService = CONFIG_UPDATE_BEFORE_SERVICE_START;

// clang-format off
const std::vector<Row> kExpectedBuildRows = {
    ROW(0, UpdateUnlinkManUtil, kService),  // 1
    ROW(0, UpdateUnlinkOldPHPConf, kService),  // 2
    ROW(0, UpdateCrondConf, kService),  // 3
    ROW(0, UpdateZoneInfo, kService),  // 4
    ROW(2170, UpdateServerCACert, kService),  // 5
    ROW(2173, UpdateBkpConf, kService),  // 6
    ROW(2177, UpdateApacheAltPortConf, kService),  // 7
    ROW(2178, UpdateEventPassCrypt, kService),  // 8
    ROW(2198, UpdateSmbPasswd, kService),  // 9
    ROW(2201, UpdateRemovePkgScripts, kService),  // 10
    ROW(2205, UpdateEventPassReencrypt, kService),  // 11
    ROW(2205, UpdateSmsPassReencrypt, kService),  // 12
    ROW(2520, UpdateNtpToNtpd, kService),  // 13
    ROW(2532, UpdateSnmpdConf, kService),  // 14
    ROW(2534, UpdateRecycleBinConf, kService),  // 15
    ROW(2558, UpdateMailServerConfBackup, kService),  // 16
    ROW(2615, UpdateNtpdToNtpClient, kService),  // 17
    ROW(2615, UpdateDomainDns, kService),  // 18
    ROW(2636, UpdateDDNSHeartbeat, kService),  // 19
    ROW(3199, UpdateNtpConf, kService),  // 20
    ROW(3134, UpdateSmartTasks, kService),  // 21
    ROW(3142, UpdateGuestNet, kService),  // 22
    ROW(3157, UpdateNsswitch, kService),  // 23
    ROW(3174, UpdatePoweroffTask, kService),  // 24
    ROW(3174, UpdateTftpFirewallService, kService),  // 25
    ROW(3186, MigrateCheckSmbMaxProtocol, kService),  // 26
    ROW(3187, UpdateBackupTasks, kService),  // 27
    ROW(3202, UpdateBackupSchedCommands, kService),  // 28
    ROW(3716, UpdateLogToText, kService),  // 29
    ROW(3738, UpdateHostname, kNetwork),  // 30
    ROW(3736, UpdateAutoUpdateSched, kService),  // 31
    ROW(3744, UpdateDDNSConfDNSPod, kService),  // 32
    ROW(3763, UpdateSmsProvider, kService),  // 33
    ROW(3763, UpdateFolderBackupMeta, kService),  // 34
    ROW(3767, UpdateWarningPercent, kService),  // 35
    ROW(3768, UpdateIpsecPaths, kService),  // 36
    ROW(3790, UpdateOpenvpnPlugin, kService),  // 37
    ROW(3792, UpdateNfsV4Enable, kService),  // 38
    ROW(3798, UpdateDDNSPassCrypt, kService),  // 39
    ROW(3816, UpdateLunBkpDestType, kService),  // 40
    ROW(3827, UpdateRemovePreload, kService),  // 41
};

// No end row here: the expected vectors hold only real rows, while Describe stops a real table at
// its null step.
const std::vector<Row> kExpectedStartupRows = {
    ROW(0, MigrateSetConfigureToNo, kSpace),  // 1
    ROW(0, MigrateCheckInfoMaxLanPort, kNetwork),  // 2
    ROW(0, MigrateCheckDomainConf, kSpace),  // 3
    ROW(0, MigrateCheckPciWifi, kNetwork),  // 4
    ROW(0, MigrateCheckSataDeepSleep, kService),  // 5
    ROW(0, MigrateCheckSmbMaxProtocol, kService),  // 6
    ROW(0, MigrateCheckRegisterNic, kService),  // 7
    ROW(0, MigrateTruncateDpkgStatus, kNetwork),  // 8
};
// clang-format on

// "build/stage/name" per row, so a mismatch names the rows; a step that is not in the expected
// list shows as "?".
std::vector<std::string> Describe(const ConfigUpdateEntry* table, const std::vector<Row>& known) {
  std::vector<std::string> out;
  // Each row becomes "build/stage/name" with the stage as its number, for example
  // "2170/4/UpdateServerCACert".
  for (const ConfigUpdateEntry* row = table; row->step; ++row) {
    std::string name = "?";
    for (const Row& k : known)
      if (k.step == row->step) name = k.name;
    out.push_back(std::to_string(row->buildNumber) + "/" + std::to_string(row->stage) + "/" + name);
  }
  return out;
}

// Same format from the expected rows, so the two vectors compare element by element and a missing
// or extra row changes their lengths.
std::vector<std::string> Describe(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows)
    out.push_back(std::to_string(r.build) + "/" + std::to_string(r.stage) + "/" + r.name);
  return out;
}

// Walks to the first row with a null step; the table must end with such a row or the walk runs
// past it.
const ConfigUpdateEntry* EndRow(const ConfigUpdateEntry* table) {
  while (table->step) ++table;
  return table;
}

TEST(Tables, BuildTableInSpecifiedOrder) {
  EXPECT_EQ(Describe(gConfigUpdateBuildTable, kExpectedBuildRows), Describe(kExpectedBuildRows));
  // The end row must carry stage all and build 0, the form the header prescribes for both tables.
  EXPECT_EQ(EndRow(gConfigUpdateBuildTable)->stage, CONFIG_UPDATE_ALL);
  EXPECT_EQ(EndRow(gConfigUpdateBuildTable)->buildNumber, 0u);
}

TEST(Tables, StartupTableInSpecifiedOrder) {
  EXPECT_EQ(Describe(gConfigUpdateStartupTable, kExpectedStartupRows),
            Describe(kExpectedStartupRows));
  // Build number 0 is what makes the engine run a row at every start, whatever the old build.
  for (const ConfigUpdateEntry* row = gConfigUpdateStartupTable; row->step; ++row)
    EXPECT_EQ(row->buildNumber, 0u) << "start-up rows run at every boot";
  EXPECT_EQ(EndRow(gConfigUpdateStartupTable)->stage, CONFIG_UPDATE_ALL);
}

}  // namespace
