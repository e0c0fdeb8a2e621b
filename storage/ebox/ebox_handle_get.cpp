// The chip handle of an expansion-unit host: the operations of its family and unit model.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <string_view>

#include "ebox_internal.h"
#include "vexo/hw.h"

// Turns a SCSI host directory into a chip handle, provided the host's info file lists
// expansion-unit disks. VEXOEboxHandleGet reads deviceid, EMID and Unique from that file, ColumnOf
// turns the three into a column, and the operations of that column are copied from a table built
// at compile time into the handle. The paths must be set before the keys are read, because the
// reads go through szInfoPath; host number and semaphore come last. A null operation means the
// chip does not offer it, so a slot has to be tested before a call through it.
VLIBC_UNIT("ebox_handle_get");

namespace {

using namespace vexoebox;

// The columns of the slot table: family, head or further chip, unit model.
enum Column {
    // The order here is the order of the cells in each row of BuildSlotTable; moving an enumerator
    // without its cells gives chips another model's operations.
    kSiiHeadMulti,    // SiI head of a multi-chip model (KR312, KR312xp, KE312)
    kSiiHeadKE206,
    kSiiHeadKE102,
    kSiiHeadOther,
    kSiiFurther,      // a further SiI chip of a multi-chip model
    k9705HeadMulti,   // Marvell head of a multi-chip model (KR314, KR314xp)
    k9705HeadOther,
    k9705Further,     // a further Marvell chip of a multi-chip model
    kColumns,
    // Equal to kColumns, 8, one past the last column, so it must not be used as an index into the
    // table.
    kNoOperations = kColumns,  // a further chip of any other model
};


// The slot table: row by row as slot, then one cell per column.
constexpr std::array<EBOX_OPS, kColumns> BuildSlotTable() {
    std::array<EBOX_OPS, kColumns> t{};
    // F is deduced from the member pointer alone, so each cell, null ones included, converts to
    // the slot's function type. A row with fewer than eight cells still compiles and leaves null
    // in its last columns; a ninth cell does not compile.
    auto row = [&t]<typename F>(F EBOX_OPS::*slot, std::array<F, kColumns> cells) {
        for (size_t c = 0; c < kColumns; ++c) {
            t[c].*slot = cells[c];
        }
    };
#define S(op) EBox3xxx##op
#define S26(op) EBox3826##op
#define M(op) EBox9705##op
#define I(op) EboxHostInfo##op
    constexpr std::nullptr_t _ = nullptr;
    //  slot                                SiI head multi            SiI head KE206            SiI head KE102        SiI head other        SiI further              9705 head multi        9705 head other        9705 further
    row(&EBOX_OPS::GpioCmdGet,              {S(GpioCmdGet),           S(GpioCmdGet),            S(GpioCmdGet),        S(GpioCmdGet),        S(GpioCmdGet),           M(GpioCmdGet),         M(GpioCmdGet),         M(GpioCmdGet)});
    row(&EBOX_OPS::GpioRead,                {S(GpioRead),             S(GpioRead),              S(GpioRead),          S(GpioRead),          S(GpioRead),             M(GpioRead),           M(GpioRead),           M(GpioRead)});
    row(&EBOX_OPS::GpioWrite,               {S(GpioWrite),            S(GpioWrite),             S(GpioWrite),         S(GpioWrite),         S(GpioWrite),            M(GpioWrite),          M(GpioWrite),          M(GpioWrite)});
    row(&EBOX_OPS::IsPowerOn,               {S(IsPowerOn),            S(IsPowerOn),             S(IsPowerOn),         S(IsPowerOn),         S(IsPowerOn),            M(IsPowerOn),          M(IsPowerOn),          M(IsPowerOn)});
    // KE206 shares the per-fan mask with the multi-chip heads though it is not one of them; KE102
    // and other SiI heads use the one-fan check, and further chips have no fan operations.
    row(&EBOX_OPS::WhichFanErr,             {S(FanMaskWhichFanErr),   S(FanMaskWhichFanErr),    S(WhichFanErr),       S(WhichFanErr),       _,                       M(WhichFanErr),        M(WhichFanErr),        _});
    row(&EBOX_OPS::FanSpeedGet,             {S(FanSpeedGet),          S(FanSpeedGet),           S(FanSpeedGet),       S(FanSpeedGet),       _,                       M(FanSpeedGet),        M(FanSpeedGet),        _});
    row(&EBOX_OPS::UniqueGet,               {S(UniqueGet),            S(UniqueGet),             S(UniqueGet),         S(UniqueGet),         S(UniqueGet),            M(UniqueGet),          M(UniqueGet),          M(UniqueGet)});
    row(&EBOX_OPS::PowerControl,            {S(PowerControl),         S(PowerControl),          S(PowerControl),      S(PowerControl),      _,                       M(PowerControl),       M(PowerControl),       _});
    row(&EBOX_OPS::LedRaidReadyControl,     {S(LedRaidReadyControl),  S(LedRaidReadyControl),   S(LedRaidReadyControl), S(LedRaidReadyControl), _,                   M(LedRaidReadyControl), M(LedRaidReadyControl), _});
    row(&EBOX_OPS::LedDiskStatusControl,    {S(LedDiskStatusControl), S(LedDiskStatusControl),  S(LedDiskStatusControl), S(LedDiskStatusControl), S(LedDiskStatusControl), M(LedDiskStatusControl), M(LedDiskStatusControl), M(LedDiskStatusControl)});
    row(&EBOX_OPS::LedDiskStatusAllControl, {S(LedDiskStatusAllControl), S(LedDiskStatusAllControl), S(LedDiskStatusAllControl), S(LedDiskStatusAllControl), S(LedDiskStatusAllControl), M(LedDiskStatusAllControl), M(LedDiskStatusAllControl), M(LedDiskStatusAllControl)});
    row(&EBOX_OPS::FanControl,              {S(FanControl),           S(FanControl),            S(FanControl),        S(FanControl),        _,                       M(FanControl),         M(FanControl),         _});
    row(&EBOX_OPS::VendorIdGet,             {I(VendorIdGet),          I(VendorIdGet),           I(VendorIdGet),       I(VendorIdGet),       I(VendorIdGet),          I(VendorIdGet),        I(VendorIdGet),        I(VendorIdGet)});
    row(&EBOX_OPS::DeviceIdGet,             {I(DeviceIdGet),          I(DeviceIdGet),           I(DeviceIdGet),       I(DeviceIdGet),       I(DeviceIdGet),          I(DeviceIdGet),        I(DeviceIdGet),        I(DeviceIdGet)});
    // Only the heads of multi-chip models have this slot; the same two columns alone have
    // PsuBuzzerMute.
    row(&EBOX_OPS::RedundantPowerStatGet,   {S(RedundantPowerStatGet), _,                       _,                    _,                    _,                       M(RedundantPowerStatGet), _,                  _});
    row(&EBOX_OPS::DiskPathGet,             {I(DiskPathGet),          I(DiskPathGet),           I(DiskPathGet),       I(DiskPathGet),       I(DiskPathGet),          I(DiskPathGet),        I(DiskPathGet),        I(DiskPathGet)});
    row(&EBOX_OPS::ErrorProcessGet,         {I(ErrorProcessGet),      I(ErrorProcessGet),       I(ErrorProcessGet),   I(ErrorProcessGet),   I(ErrorProcessGet),      I(ErrorProcessGet),    I(ErrorProcessGet),    I(ErrorProcessGet)});
    row(&EBOX_OPS::DeviceListExist,         {I(DeviceListExist),      I(DeviceListExist),       I(DeviceListExist),   I(DeviceListExist),   I(DeviceListExist),      I(DeviceListExist),    I(DeviceListExist),    I(DeviceListExist)});
    row(&EBOX_OPS::MaxDiskGet,              {EboxMaxDiskGet,          EboxMaxDiskGet,           EboxMaxDiskGet,       EboxMaxDiskGet,       EboxMaxDiskGet,          EboxMaxDiskGet,        EboxMaxDiskGet,        EboxMaxDiskGet});
    row(&EBOX_OPS::MaxFanGet,               {EboxMaxFanGet,           EboxMaxFanGet,            EboxMaxFanGet,        EboxMaxFanGet,        _,                       EboxMaxFanGet,         EboxMaxFanGet,         _});
    row(&EBOX_OPS::Wait,                    {VEXOEBox3xxxWait,        VEXOEBox3xxxWait,         VEXOEBox3xxxWait,     VEXOEBox3xxxWait,     VEXOEBox3xxxWait,        VEXOEBox3xxxWait,      VEXOEBox3xxxWait,      VEXOEBox3xxxWait});
    row(&EBOX_OPS::Signal,                  {VEXOEBox3xxxSignal,      VEXOEBox3xxxSignal,       VEXOEBox3xxxSignal,   VEXOEBox3xxxSignal,   VEXOEBox3xxxSignal,      VEXOEBox3xxxSignal,    VEXOEBox3xxxSignal,    VEXOEBox3xxxSignal});
    row(&EBOX_OPS::PsuBuzzerMute,           {S(PsuBuzzerMute),        _,                        _,                    _,                    _,                       M(PsuBuzzerMute),      _,                     _});
    // On the SiI side only KE206 and KE102 have the power-button and mode-switch slots; both
    // Marvell head columns have them.
    row(&EBOX_OPS::PowerBtnDisableSet,      {_,                       S26(PowerBtnDisableSet),  S26(PowerBtnDisableSet), _,                 _,                       M(PowerBtnDisableSet), M(PowerBtnDisableSet), _});
    row(&EBOX_OPS::IsPowerBtnDisabled,      {_,                       S26(IsPowerBtnDisabled),  S26(IsPowerBtnDisabled), _,                 _,                       M(IsPowerBtnDisabled), M(IsPowerBtnDisabled), _});
    row(&EBOX_OPS::SwitchModeGet,           {_,                       S26(SwitchModeGet),       S26(SwitchModeGet),   _,                    _,                       M(SwitchModeGet),      M(SwitchModeGet),      _});
    row(&EBOX_OPS::DeepSleepLedCtl,         {_,                       _,                        _,                    _,                    _,                       M(DeepSleepLedCtl),    M(DeepSleepLedCtl),    _});
    row(&EBOX_OPS::LedDiskLight,            {_,                       _,                        _,                    _,                    _,                       M(LedDiskLight),       M(LedDiskLight),       M(LedDiskLight)});
    // GpioCmdGet2 and IsSupportPowerBtnDisable: no chip has them.
#undef S
#undef S26
#undef M
#undef I
    return t;
}

constexpr std::array<EBOX_OPS, kColumns> kSlotTable = BuildSlotTable();

// The column of a chip by family, position and unit model (Unique compared exactly).
Column ColumnOf(bool sii, bool head, std::string_view unique) {
    if (sii) {
        const bool multi = unique == "KR312" || unique == "KR312xp" || unique == "KE312";
        if (!head) {
            return multi ? kSiiFurther : kNoOperations;
        }
        return multi ? kSiiHeadMulti : unique == "KE206" ? kSiiHeadKE206 : unique == "KE102" ? kSiiHeadKE102 : kSiiHeadOther;
    }
    // The Marvell names are a separate set: KR312 is not multi-chip here, so its head gets
    // k9705HeadOther and a further chip gets kNoOperations.
    const bool multi = unique == "KR314" || unique == "KR314xp";
    if (!head) {
        return multi ? k9705Further : kNoOperations;
    }
    return multi ? k9705HeadMulti : k9705HeadOther;
}

}  // namespace

// A host counts when VEXOEunitSupportGet agrees and its vexo_device_list is not empty. The
// directory must end in "/", since the file name is appended without one.
extern "C" int EboxHostIsEunit(const char *szHostDir) {
    if (!szHostDir || !VEXOEunitSupportGet()) {
        return 0;
    }
    char info[4096];
    char list[kListSize];
    // snprintf returns the length it needed, so 4096 or more means the path was cut; a cut path
    // could name another file and is refused.
    if (snprintf(info, sizeof info, "%s%s", szHostDir, "vexo_pm_info") >= static_cast<int>(sizeof info)) {
        return 0;
    }
    // InfoKeyGet is also true for an empty value, hence the separate test of the first character.
    return InfoKeyGet(info, "vexo_device_list", list, sizeof list) && list[0] ? 1 : 0;
}

extern "C" int EboxHostNoIsEunit(unsigned int hostNo) {
    char dir[64];
    snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%u/", hostNo);
    return EboxHostIsEunit(dir);
}

// Returns 1 for a filled handle, else 0. A host refused by the first test leaves the handle
// untouched; a later failure leaves it cleared except for its paths, without operations.
extern "C" int VEXOEboxHandleGet(const char *szHostDir, EBOX_HANDLE *pHandle, int hostNo) {
    if (!pHandle || !szHostDir || !EboxHostIsEunit(szHostDir)) {
        return 0;
    }
    // Clears pNext as well, so a handle must be filled before further chips are linked behind it;
    // a chain it already held would be lost.
    memset(pHandle, 0, sizeof *pHandle);
    if (!HandlePathsSet(pHandle, szHostDir)) {
        return 0;
    }
    char deviceId[kIdSize];
    char emid[kIdSize];
    char unique[kIdSize];
    // All three keys must be readable, but an empty text passes: an empty EMID is not "0" and
    // makes the chip a further one.
    if (!InfoKeyGet(pHandle->szInfoPath, "deviceid", deviceId, sizeof deviceId) ||
        !InfoKeyGet(pHandle->szInfoPath, "EMID", emid, sizeof emid) ||
        !InfoKeyGet(pHandle->szInfoPath, "Unique", unique, sizeof unique)) {
        return 0;
    }
    const bool sii = EboxIs3xxx(deviceId);
    if (!sii && !EboxIs9705(deviceId)) {
        return 0;
    }
    // Only the exact text "0" makes a head. For example, deviceid "3826" with EMID "1" and Unique
    // "KR312" gives kSiiFurther, while the same chip with Unique "KE206" gives kNoOperations.
    const Column column = ColumnOf(sii, strcmp(emid, "0") == 0, unique);
    // Without a column the operations stay null from the memset, yet the result is still 1;
    // RawHostGet later drops such a host because VendorIdGet is missing.
    if (column != kNoOperations) {
        pHandle->ops = kSlotTable[column];
    }
    HandleHostSet(kUnit, pHandle, hostNo);
    return 1;
}

// Takes heap handles only: for a handle embedded in a host record, pass its pNext, not its own
// address. Null is an empty chain.
extern "C" void VEXOEboxHandleFree(EBOX_HANDLE *pChain) {
    while (pChain) {
        EBOX_HANDLE *next = pChain->pNext;
        free(pChain);
        pChain = next;
    }
}

namespace vexoebox {

// Both paths are written before either is checked, so after false the handle can hold a cut path
// and must not be used.
bool HandlePathsSet(EBOX_HANDLE *h, const char *szHostDir) {
    const int gpio = snprintf(h->szGpioPath, sizeof h->szGpioPath, "%s%s", szHostDir, "vexo_pm_gpio");
    const int info = snprintf(h->szInfoPath, sizeof h->szInfoPath, "%s%s", szHostDir, "vexo_pm_info");
    return gpio < static_cast<int>(sizeof h->szGpioPath) && info < static_cast<int>(sizeof h->szInfoPath);
}

void HandleHostSet(const char *unit, EBOX_HANDLE *h, int hostNo) {
    h->hostNo = hostNo;
    // A negative id makes a later SemStep fetch the semaphore; the zero left by a cleared handle
    // would pass for a valid System V id.
    h->Semid = -1;
    if (!VEXOEBox3xxxSemGet(h, &h->Semid)) {
        syslog(LOG_ERR, "%s:%d init public member Semid fail\n", unit, __LINE__);
        h->Semid = -1;
    }
}

}  // namespace vexoebox
