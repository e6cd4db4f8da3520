// The two migration tables. Their order is significant and is not sorted by build number: the
// engine calls qualifying rows in exactly this order. A row is present once its step exists;
// each numbered comment marks the position of one row, so a step goes in at its own number.
// tests/tables_test.cc holds the expected rows: extend it together with this file.
#include "configupdate/configupdate.h"

// Step declarations, one include per theme of updater/steps.
#include "steps/backup.h"
#include "steps/logs.h"
#include "steps/settings.h"
#include "steps/services.h"
#include "steps/passwords.h"
#include "steps/sched_tasks.h"
#include "steps/obsolete.h"
#include "steps/startup.h"

namespace {
[[maybe_unused]] constexpr ConfigUpdateStage kNetwork = CONFIG_UPDATE_BEFORE_NETWORK_START;
[[maybe_unused]] constexpr ConfigUpdateStage kSpace = CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE;
[[maybe_unused]] constexpr ConfigUpdateStage kService = CONFIG_UPDATE_BEFORE_SERVICE_START;
}  // namespace

// clang-format off
extern "C" const ConfigUpdateEntry gConfigUpdateBuildTable[] = {
    {0, UpdateUnlinkManUtil, kService},  // 1
    {0, UpdateUnlinkOldPHPConf, kService},  // 2
    {0, UpdateCrondConf, kService},  // 3
    {0, UpdateZoneInfo, kService},  // 4
    {2170, UpdateServerCACert, kService},  // 5
    {2173, UpdateBkpConf, kService},  // 6
    {2177, UpdateApacheAltPortConf, kService},  // 7
    {2178, UpdateEventPassCrypt, kService},  // 8
    {2198, UpdateSmbPasswd, kService},  // 9
    {2201, UpdateRemovePkgScripts, kService},  // 10
    {2205, UpdateEventPassReencrypt, kService},  // 11
    {2205, UpdateSmsPassReencrypt, kService},  // 12
    {2520, UpdateNtpToNtpd, kService},  // 13
    {2532, UpdateSnmpdConf, kService},  // 14
    {2534, UpdateRecycleBinConf, kService},  // 15
    {2558, UpdateMailServerConfBackup, kService},  // 16
    {2615, UpdateNtpdToNtpClient, kService},  // 17
    {2615, UpdateDomainDns, kService},  // 18
    {2636, UpdateDDNSHeartbeat, kService},  // 19
    {3199, UpdateNtpConf, kService},  // 20 (3199 before 3134: keep)
    {3134, UpdateSmartTasks, kService},  // 21
    {3142, UpdateGuestNet, kService},  // 22
    {3157, UpdateNsswitch, kService},  // 23
    {3174, UpdatePoweroffTask, kService},  // 24
    {3174, UpdateTftpFirewallService, kService},  // 25
    {3186, MigrateCheckSmbMaxProtocol, kService},  // 26 (the start-up step, a second time)
    {3187, UpdateBackupTasks, kService},  // 27
    {3202, UpdateBackupSchedCommands, kService},  // 28
    {3716, UpdateLogToText, kService},  // 29
    {3738, UpdateHostname, kNetwork},  // 30 (3738 before 3736: keep)
    {3736, UpdateAutoUpdateSched, kService},  // 31
    {3744, UpdateDDNSConfDNSPod, kService},  // 32
    {3763, UpdateSmsProvider, kService},  // 33
    {3763, UpdateFolderBackupMeta, kService},  // 34
    {3767, UpdateWarningPercent, kService},  // 35
    {3768, UpdateIpsecPaths, kService},  // 36
    {3790, UpdateOpenvpnPlugin, kService},  // 37
    {3792, UpdateNfsV4Enable, kService},  // 38
    {3798, UpdateDDNSPassCrypt, kService},  // 39
    {3816, UpdateLunBkpDestType, kService},  // 40
    {3827, UpdateRemovePreload, kService},  // 41
    {0, nullptr, CONFIG_UPDATE_ALL},
};

extern "C" const ConfigUpdateEntry gConfigUpdateStartupTable[] = {
    {0, MigrateSetConfigureToNo, kSpace},  // 1
    {0, MigrateCheckInfoMaxLanPort, kNetwork},  // 2
    {0, MigrateCheckDomainConf, kSpace},  // 3
    {0, MigrateCheckPciWifi, kNetwork},  // 4
    {0, MigrateCheckSataDeepSleep, kService},  // 5
    {0, MigrateCheckSmbMaxProtocol, kService},  // 6
    {0, MigrateCheckRegisterNic, kService},  // 7
    {0, MigrateTruncateDpkgStatus, kNetwork},  // 8
    {0, nullptr, CONFIG_UPDATE_ALL},
};
// clang-format on
