// The handle of a whole expansion unit: its operations forward to the unit's
// first chip (the head) or walk all of its chips.
#include <stdlib.h>
#include <string.h>

#include "ebox_internal.h"

// A handle standing for a whole expansion unit is set up here, along with the operations its table
// offers. The unit handle anchors a list: pNext leads to the head chip and from there to the
// others. Most operations go through UnitForward, while disk LEDs and error state walk the chain.
// VEXOEboxUnitHandleGet must succeed first, as it installs the table and allocates the head.
VLIBC_UNIT("ebox_unit_handle_get");

namespace vexoebox {

int EboxUnitGpioCmdGet(EBOX_HANDLE *h, int index) { return UnitForward(h, &EBOX_OPS::GpioCmdGet, index, index); }

int EboxUnitGpioRead(EBOX_HANDLE *h, int index, unsigned *pValue) {
    return UnitForward(h, &EBOX_OPS::GpioRead, 0, index, pValue);
}

int EboxUnitGpioWrite(EBOX_HANDLE *h, unsigned value) { return UnitForward(h, &EBOX_OPS::GpioWrite, 0, value); }

int EboxUnitIsPowerOn(EBOX_HANDLE *h, unsigned *pGiven) { return UnitForward(h, &EBOX_OPS::IsPowerOn, -1, pGiven); }

int EboxUnitWhichFanErr(EBOX_HANDLE *h, unsigned *pGiven) {
    return UnitForward(h, &EBOX_OPS::WhichFanErr, -1, pGiven);
}

int EboxUnitFanSpeedGet(EBOX_HANDLE *h) { return UnitForward(h, &EBOX_OPS::FanSpeedGet, 1); }

const char *EboxUnitUniqueGet(EBOX_HANDLE *h) {
    return UnitForward(h, &EBOX_OPS::UniqueGet, static_cast<const char *>(kUnknownModel));
}

int EboxUnitPowerControl(EBOX_HANDLE *h, int on) { return UnitForward(h, &EBOX_OPS::PowerControl, 0, on); }

int EboxUnitLedRaidReadyControl(EBOX_HANDLE *h, int mode) {
    return UnitForward(h, &EBOX_OPS::LedRaidReadyControl, 0, mode);
}

// The disk index counts the disks of the chips in chain order; each chip gets
// its own index.
int EboxUnitLedDiskStatusControl(EBOX_HANDLE *h, int mode, unsigned index, int) {
    // A null handle or an empty chain skips the loop and gives 0. The unnamed last parameter is
    // ignored, since each chip is passed its own count.
    for (EBOX_HANDLE *chip = h ? h->pNext : nullptr; chip; chip = chip->pNext) {
        const int count = chip->ops.MaxDiskGet ? chip->ops.MaxDiskGet(chip) : 0;
        if (count < 0) {
            return 0;  // the disks of the chips after it cannot be told apart
        }
        if (index < static_cast<unsigned>(count) && chip->ops.LedDiskStatusControl) {
            return chip->ops.LedDiskStatusControl(chip, mode, index, count);
        }
        // With chips of 5 and 4 disks, index 6 fails 6 < 5, drops to 1 and reaches the second chip
        // as its disk 1. A chip without MaxDiskGet counts as 0 and leaves the index alone.
        index -= static_cast<unsigned>(count);
    }
    return 0;
}

int EboxUnitLedDiskStatusAllControl(EBOX_HANDLE *h, int mode) {
    int rc = 0;
    for (EBOX_HANDLE *chip = h ? h->pNext : nullptr; chip; chip = chip->pNext) {
        if (chip->ops.LedDiskStatusAllControl) {
            // Each chip's answer replaces the one before, so the caller gets that of the last chip
            // with this operation, or 0 if there is none.
            rc = chip->ops.LedDiskStatusAllControl(chip, mode);
        }
    }
    return rc;
}

int EboxUnitFanControl(EBOX_HANDLE *h, int speed) { return UnitForward(h, &EBOX_OPS::FanControl, 0, speed); }

// The return value tells whether the state could be read, and *pInErrorHandling holds the state
// itself. A chip that fails to answer gives 0 with the output still 0, so the output counts only
// when 1 is returned.
int EboxUnitErrorProcessGet(EBOX_HANDLE *h, int *pInErrorHandling) {
    if (!h || !pInErrorHandling) {
        return 0;
    }
    *pInErrorHandling = 0;
    for (EBOX_HANDLE *chip = h->pNext; chip; chip = chip->pNext) {
        if (!chip->ops.ErrorProcessGet) {
            continue;
        }
        int inErrorHandling = 0;
        if (!chip->ops.ErrorProcessGet(chip, &inErrorHandling)) {
            return 0;
        }
        // One chip in error handling decides for the unit, and the chips after it are not asked.
        if (inErrorHandling) {
            *pInErrorHandling = 1;
            return 1;
        }
    }
    return 1;
}

int EboxUnitMaxFanGet(EBOX_HANDLE *h) { return UnitForward(h, &EBOX_OPS::MaxFanGet, -1); }

}  // namespace vexoebox

namespace {

using namespace vexoebox;

// C++ requires these designators to follow the order of the members in EBOX_OPS.
constexpr EBOX_OPS kUnitOps = {
    .GpioCmdGet = EboxUnitGpioCmdGet,
    .GpioCmdGet2 = nullptr,
    .GpioRead = EboxUnitGpioRead,
    .GpioWrite = EboxUnitGpioWrite,
    .IsPowerOn = EboxUnitIsPowerOn,
    .WhichFanErr = EboxUnitWhichFanErr,
    .FanSpeedGet = EboxUnitFanSpeedGet,
    .UniqueGet = EboxUnitUniqueGet,
    .PowerControl = EboxUnitPowerControl,
    .LedRaidReadyControl = EboxUnitLedRaidReadyControl,
    .LedDiskStatusControl = EboxUnitLedDiskStatusControl,
    .LedDiskStatusAllControl = EboxUnitLedDiskStatusAllControl,
    .FanControl = EboxUnitFanControl,
    .VendorIdGet = EboxHostInfoVendorIdGet,
    .DeviceIdGet = EboxHostInfoDeviceIdGet,
    .RedundantPowerStatGet = EboxUnitRedundantPowerStatGet,
    .DiskPathGet = EboxUnitDiskPathGet,
    .ErrorProcessGet = EboxUnitErrorProcessGet,
    .DeviceListExist = EboxHostInfoDeviceListExist,
    .MaxDiskGet = EboxUnitDiskCountGet,
    .MaxFanGet = EboxUnitMaxFanGet,
    .Wait = EboxUnitWait,
    .Signal = EboxUnitSignal,
    .PsuBuzzerMute = EboxUnitPsuBuzzerMute,
    .PowerBtnDisableSet = EboxUnitPowerBtnDisableSet,
    .IsPowerBtnDisabled = EboxUnitIsPowerBtnDisabled,
    .IsSupportPowerBtnDisable = EboxUnitIsSupportPowerBtnDisable,
    .SwitchModeGet = EboxUnitSwitchModeGet,
    .DeepSleepLedCtl = EboxUnitDeepSleepLedCtl,
    .LedDiskLight = EboxUnitLedDiskLight,
};

}  // namespace

extern "C" int VEXOEboxUnitHandleGet(const char *szHostDir, EBOX_HANDLE *pHandle, int hostNo) {
    if (!pHandle || !szHostDir) {
        return 0;
    }
    // Clears pNext without freeing it, so the handle must not own a chain yet.
    memset(pHandle, 0, sizeof *pHandle);
    if (!HandlePathsSet(pHandle, szHostDir)) {
        return 0;
    }
    char deviceId[kIdSize];
    if (!InfoKeyGet(pHandle->szInfoPath, "deviceid", deviceId, sizeof deviceId) ||
        (!EboxIs3xxx(deviceId) && !EboxIs9705(deviceId))) {
        return 0;
    }
    pHandle->ops = kUnitOps;
    HandleHostSet(kUnit, pHandle, hostNo);
    // The head starts zeroed, with no operations and no successor. Until it is filled in, walks
    // that test for an operation pass over it, and the unit's disk count is 0.
    pHandle->pNext = static_cast<EBOX_HANDLE *>(calloc(1, sizeof(EBOX_HANDLE)));
    return pHandle->pNext ? 1 : 0;
}
