// The two handler tables.  Rows run in the order they stand here (the driver
// never sorts); a row without a handler ends a table.
#include <functional>

#include "config_handlers.h"

namespace {

constexpr int32_t kNetwork = CONFIG_UPDATE_BEFORE_NETWORK_START;
constexpr int32_t kSpace = CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE;
constexpr int32_t kService = CONFIG_UPDATE_BEFORE_SERVICE_START;
constexpr int32_t kAll = CONFIG_UPDATE_ALL;

}  // namespace

// The update table: build 0 rows run at every invocation of their event, the
// others while the old build is at most the row's build.  Listed once, for the
// rows and for the names of their handlers.
#define UPDATE_TABLE(ROW) \
    ROW(0, UpdateUnlinkManUtil, kService) \
    ROW(0, UpdateUnlinkOldPHPConf, kService) \
    ROW(0, UpdateCrondConf, kService) \
    ROW(0, UpdateZoneInfo, kService) \
    ROW(2170, UpdateServerCACert, kService) \
    ROW(2173, UpdateBkpConf, kService) \
    ROW(2177, UpdateApacheAltPortConf, kService) \
    ROW(2178, UpdateEventPassCrypt, kService) \
    ROW(2198, UpdateSmbPasswd, kService) \
    ROW(2201, UpdatePackageRcScripts, kService) \
    ROW(2205, UpdateEventPassRecrypt, kService) \
    ROW(2205, UpdateSmsPassRecrypt, kService) \
    ROW(2520, UpdateNtpToNtpd, kService) \
    ROW(2532, UpdateSnmpdCommunity, kService) \
    ROW(2534, UpdateRecycleBinConf, kService) \
    ROW(2558, UpdateMailOldConf, kService) \
    ROW(2615, UpdateNtpdToNtpClient, kService) \
    ROW(2615, UpdateDomainDNS, kService) \
    ROW(2636, UpdateDDNSHeartbeat, kService) \
    ROW(3199, UpdateNtpConf, kService) \
    ROW(3134, UpdateSmartTasks, kService) \
    ROW(3142, UpdateGuestNetConf, kService) \
    ROW(3157, UpdateNsswitchConf, kService) \
    ROW(3174, UpdatePoweroffSched, kService) \
    ROW(3174, UpdateTftpServiceConf, kService) \
    ROW(3186, UpdateSmbMaxProtocol, kService) \
    ROW(3187, UpdateBkpTaskConf, kService) \
    ROW(3202, UpdateBkpSched, kService) \
    ROW(3716, UpdateLogConvert, kService) \
    ROW(3738, UpdateHostname, kNetwork) \
    ROW(3736, UpdateAutoUpdateSched, kService) \
    ROW(3744, UpdateDDNSConfDNSPod, kService) \
    ROW(3763, UpdateSmsProviderConf, kService) \
    ROW(3763, UpdateFolderBkpMetadata, kService) \
    ROW(3767, UpdateDiskWarningPercent, kService) \
    ROW(3768, UpdateIpsecPath, kService) \
    ROW(3790, UpdateOvpnClientConf, kService) \
    ROW(3792, UpdateNfsV4Enable, kService) \
    ROW(3798, UpdateDDNSPasswdCrypt, kService) \
    ROW(3816, UpdateLunBkpDestType, kService) \
    ROW(3827, UpdateProfileConf, kService)

#define AS_ROW(build, handler, event) {build, handler, event},
#define AS_NAME(build, handler, event) #handler,

extern "C" const CONFIG_UPDATE_ROW gConfigUpdateTableA[] = {
    UPDATE_TABLE(AS_ROW)
    {0, nullptr, kAll},
};

namespace {

const char *const kTableANames[] = {UPDATE_TABLE(AS_NAME)};
constexpr size_t kTableARows = sizeof kTableANames / sizeof *kTableANames;
static_assert(kTableARows + 1 == sizeof gConfigUpdateTableA / sizeof *gConfigUpdateTableA);

}  // namespace

#undef AS_NAME
#undef AS_ROW
#undef UPDATE_TABLE

extern "C" const char *ConfigUpdateRowName(const CONFIG_UPDATE_ROW *pRow) {
    // std::less orders pointers into other tables too.
    const std::less<const CONFIG_UPDATE_ROW *> before;
    if (before(pRow, gConfigUpdateTableA) || !before(pRow, gConfigUpdateTableA + kTableARows)) {
        return nullptr;
    }
    return kTableANames[pRow - gConfigUpdateTableA];
}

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
