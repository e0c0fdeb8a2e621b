// The two handler tables.  Rows run in the order they stand here (the driver
// never sorts); a row without a handler ends a table.
#include "config_handlers.h"

namespace {

constexpr int32_t kNetwork = CONFIG_UPDATE_BEFORE_NETWORK_START;
constexpr int32_t kSpace = CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE;
constexpr int32_t kService = CONFIG_UPDATE_BEFORE_SERVICE_START;
constexpr int32_t kAll = CONFIG_UPDATE_ALL;

}  // namespace

// The update table: build 0 rows run at every invocation of their event, the
// others while the old build is at most the row's build.
extern "C" const CONFIG_UPDATE_ROW gConfigUpdateTableA[] = {
    {0, UpdateUnlinkManUtil, kService},
    {0, UpdateUnlinkOldPHPConf, kService},
    {0, UpdateCrondConf, kService},
    {0, UpdateZoneInfo, kService},
    {2170, UpdateServerCACert, kService},
    {2173, UpdateBkpConf, kService},
    {2177, UpdateApacheAltPortConf, kService},
    {2178, UpdateEventPassCrypt, kService},
    {2198, UpdateSmbPasswd, kService},
    {2201, UpdatePackageRcScripts, kService},
    {2205, UpdateEventPassRecrypt, kService},
    {2205, UpdateSmsPassRecrypt, kService},
    {2520, UpdateNtpToNtpd, kService},
    {2532, UpdateSnmpdCommunity, kService},
    {2534, UpdateRecycleBinConf, kService},
    {2558, UpdateMailOldConf, kService},
    {2615, UpdateNtpdToNtpClient, kService},
    {2615, UpdateDomainDNS, kService},
    {2636, UpdateDDNSHeartbeat, kService},
    {3199, UpdateNtpConf, kService},
    {3134, UpdateSmartTasks, kService},
    {3142, UpdateGuestNetConf, kService},
    {3157, UpdateNsswitchConf, kService},
    {3174, UpdatePoweroffSched, kService},
    {3174, UpdateTftpServiceConf, kService},
    {3186, UpdateSmbMaxProtocol, kService},
    {3187, UpdateBkpTaskConf, kService},
    {3202, UpdateBkpSched, kService},
    {3716, UpdateLogConvert, kService},
    {3738, UpdateHostname, kNetwork},
    {3736, UpdateAutoUpdateSched, kService},
    {3744, UpdateDDNSConfDNSPod, kService},
    {3763, UpdateSmsProviderConf, kService},
    {3763, UpdateFolderBkpMetadata, kService},
    {3767, UpdateDiskWarningPercent, kService},
    {3768, UpdateIpsecPath, kService},
    {3790, UpdateOvpnClientConf, kService},
    {3792, UpdateNfsV4Enable, kService},
    {3798, UpdateDDNSPasswdCrypt, kService},
    {3816, UpdateLunBkpDestType, kService},
    {3827, UpdateProfileConf, kService},
    {0, nullptr, kAll},
};

// The migration table: every row runs at every invocation of its event.
extern "C" const CONFIG_UPDATE_ROW gConfigUpdateTableB[] = {
    {0, MigrateSetConfigureToNo, kSpace},
    {0, MigrateNoop, kService},
    {0, MigrateCheckInfoMaxLanPort, kNetwork},
    {0, MigrateCheckDomainConf, kSpace},
    {0, MigrateCheckPciWifiConf, kNetwork},
    {0, MigrateRemoveSataDeepSleep, kService},
    {0, UpdateSmbMaxProtocol, kService},
    {0, MigrateCheckRegisterNic, kService},
    {0, MigrateTruncateDpkgStatus, kNetwork},
    {0, nullptr, kAll},
};
