// Shared by the units of the expansion-unit layer: the chip operations of both
// families, the unit operations, and the helpers around them.
#ifndef VEXO_EBOX_INTERNAL_H
#define VEXO_EBOX_INTERNAL_H

#include <stddef.h>

#include <string_view>

#include "vexo/ebox.h"
#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace vexoebox {

inline constexpr char kModelPrefix[] = "Vexotron-";
inline constexpr char kUnknownModel[] = "Unknown";

// Sizes of the values read from a chip's info file.
inline constexpr int kIdSize = 32;     // deviceid, EMID, Unique, vendorid, port_no, sata_host
inline constexpr int kListSize = 128;  // vexo_device_list
inline constexpr int kErrorHandleSize = 256;

// The waits of the chip operations.
inline constexpr unsigned kFanSampleUs = 100000;  // between two fan samples
inline constexpr unsigned kPowerOffSeconds = 7;   // the power pulse that switches a unit off
inline constexpr unsigned kPowerOnUs = 5000;      // the one that switches it on
inline constexpr unsigned kStrobeUs = 10;         // the buzzer-mute strobe

// True when text is a leading part of whole (also when both are equal).
inline bool IsLeadingPart(std::string_view text, std::string_view whole) {
    return whole.substr(0, text.size()) == text;
}

// One key of an info file into buf; true when a value (possibly empty) was read.
inline bool InfoKeyGet(const char *szInfoPath, const char *key, char *buf, int cb) {
    // path-ok: an expansion unit's info file in the kernel's /sys or root's own /tmp file the callers name
    return VLIBCFileGetKeyValue(szInfoPath, key, buf, cb, 0) > 0;
}

// The answer of the handle's ErrorProcessGet (slot 17) before an operation.
enum class Gate {
    kFailed,         // the state could not be read
    kClear,          // not in error handling, or the handle has no slot 17
    kErrorHandling,  // the chip is in error handling: touch no hardware
};
Gate ErrorGate(EBOX_HANDLE *h);
// ErrorGate for the operations that report through the error state: a failed
// gate sets VEXO_EBOX_E_GPIO at the caller's unit.
Gate ErrorGateCoded(const char *unit, EBOX_HANDLE *h);

// A model name of a chip's Unique key and its model text.
struct ModelName {
    const char *unique;
    const char *text;
};
// The text of the model whose name equals unique exactly; "Unknown" for none.
template <size_t N>
const char *ModelTextOf(const char *unique, const ModelName (&models)[N]) {
    for (const ModelName &m : models) {
        if (std::string_view(unique) == m.unique) {
            return m.text;
        }
    }
    return kUnknownModel;
}

// Reads key gpio of the chip's GPIO file as a hexadecimal number; false when
// it cannot be read or is empty.
bool GpioFileRead(const EBOX_HANDLE *h, unsigned *pValue);

// Adds delta to the chip's GPIO semaphore with undo on exit, blocking;
// Semid is got first when it is negative.  1, or 0 (logged at the caller's
// unit: "VEXOEBox3xxxSemGet fail", "semop fail semid %d errno %d").
int SemStep(const char *unit, EBOX_HANDLE *h, int delta);

// How a transaction reports a failed Wait or Signal.
enum class Report {
    kLog,   // "Wait fail" / "Signal fail" at the caller's unit
    kCode,  // VEXO_EBOX_E_GPIO at the caller's unit
};
void ReportFailure(const char *unit, Report how, const char *what);

// One read-modify-write of a chip: Wait, body, Signal.  0 without running the
// body when Wait fails; otherwise the body's result, also when Signal fails
// (which is reported).  A handle without Wait or Signal skips them.
template <typename Body>
int Transaction(const char *unit, EBOX_HANDLE *h, Report how, Body &&body) {
    if (h->ops.Wait && !h->ops.Wait(h)) {
        ReportFailure(unit, how, "Wait fail");
        return 0;
    }
    int rc = body();
    if (h->ops.Signal && !h->ops.Signal(h)) {
        ReportFailure(unit, how, "Signal fail");
    }
    return rc;
}

// Replaces the bits of mask in word by bits.
inline unsigned ReplaceBits(unsigned word, unsigned mask, unsigned bits) { return (word & ~mask) | (bits & mask); }

// The key readers every handle shares (slots 13, 14, 16, 17, 18).
int EboxHostInfoVendorIdGet(EBOX_HANDLE *h, char *szBuf, int cbBuf);
int EboxHostInfoDeviceIdGet(EBOX_HANDLE *h, char *szBuf, int cbBuf);
int EboxHostInfoDiskPathGet(EBOX_HANDLE *h, char *szBuf, int cbBuf);
int EboxHostInfoErrorProcessGet(EBOX_HANDLE *h, int *pInErrorHandling);
int EboxHostInfoDeviceListExist(EBOX_HANDLE *h);

// Silicon Image SiI3726 / SiI3826 chips.
int EBox3xxxGpioCmdGet(EBOX_HANDLE *h, int group);
int EBox3xxxGpioRead(EBOX_HANDLE *h, int group, unsigned *pValue);
int EBox3xxxGpioWrite(EBOX_HANDLE *h, unsigned word);
int EBox3xxxIsPowerOn(EBOX_HANDLE *h, unsigned *pGiven);
int EBox3xxxWhichFanErr(EBOX_HANDLE *h, unsigned *pGiven);         // one fan
int EBox3xxxFanMaskWhichFanErr(EBOX_HANDLE *h, unsigned *pGiven);  // one bit per fan
int EBox3xxxFanSpeedGet(EBOX_HANDLE *h);
const char *EBox3xxxUniqueGet(EBOX_HANDLE *h);
int EBox3xxxPowerControl(EBOX_HANDLE *h, int on);
int EBox3xxxLedRaidReadyControl(EBOX_HANDLE *h, int mode);
int EBox3xxxLedDiskStatusControl(EBOX_HANDLE *h, int mode, unsigned index, int count);
int EBox3xxxLedDiskStatusAllControl(EBOX_HANDLE *h, int mode);
int EBox3xxxFanControl(EBOX_HANDLE *h, int speed);
int EBox3xxxRedundantPowerStatGet(EBOX_HANDLE *h, int *pBits);
int EBox3xxxPsuBuzzerMute(EBOX_HANDLE *h);
int EBox3826PowerBtnDisableSet(EBOX_HANDLE *h, int disable);
int EBox3826IsPowerBtnDisabled(EBOX_HANDLE *h);
int EBox3826SwitchModeGet(EBOX_HANDLE *h);

// Marvell 88SM9705 chips.
int EBox9705GpioCmdGet(EBOX_HANDLE *h, int reg);
int EBox9705GpioRead(EBOX_HANDLE *h, int reg, unsigned *pValue);
int EBox9705GpioWrite(EBOX_HANDLE *h, unsigned word);
int EBox9705IsPowerOn(EBOX_HANDLE *h, unsigned *pGiven);
int EBox9705WhichFanErr(EBOX_HANDLE *h, unsigned *pGiven);
int EBox9705FanSpeedGet(EBOX_HANDLE *h);
const char *EBox9705UniqueGet(EBOX_HANDLE *h);
int EBox9705PowerControl(EBOX_HANDLE *h, int on);
int EBox9705LedRaidReadyControl(EBOX_HANDLE *h, int mode);
int EBox9705LedDiskStatusControl(EBOX_HANDLE *h, int mode, unsigned index, int count);
int EBox9705LedDiskStatusAllControl(EBOX_HANDLE *h, int mode);
int EBox9705FanControl(EBOX_HANDLE *h, int speed);
int EBox9705RedundantPowerStatGet(EBOX_HANDLE *h, int *pBits);
int EBox9705PsuBuzzerMute(EBOX_HANDLE *h);
int EBox9705PowerBtnDisableSet(EBOX_HANDLE *h, int disable);
int EBox9705IsPowerBtnDisabled(EBOX_HANDLE *h);
int EBox9705SwitchModeGet(EBOX_HANDLE *h);
int EBox9705DeepSleepLedCtl(EBOX_HANDLE *h, int on);
int EBox9705LedDiskLight(EBOX_HANDLE *h, int on);

// The Silicon Image read-modify-write: Wait; the all-input word with the
// bits of mask replaced by bits, written; Signal.  A word that cannot be
// built fails (with how == kCode setting VEXO_EBOX_E_GPIO at the caller's
// unit).  1, or 0.
int Sii3xxxUpdate(const char *unit, EBOX_HANDLE *h, unsigned mask, unsigned bits, Report how);

// Marvell registers and the write that puts data bits into one of them.
inline constexpr int kReg17 = 17;  // disk status LEDs, buzzer strobe, disk lights, deep-sleep LED
inline constexpr int kReg18 = 18;  // fan failures, powered, power supplies
inline constexpr int kReg19 = 19;  // mode switch
inline constexpr int kReg20 = 20;  // fan speed, RAID-ready LED, power pulse, power button
// The selection word of a register through the handle's GpioCmdGet; false
// (VEXO_EBOX_E_GPIO at the caller's unit) when the register cannot be selected.
bool Reg9705Select(const char *unit, EBOX_HANDLE *h, int reg, unsigned *pSel);
// Register reg read with lock; false (VEXO_EBOX_E_GPIO at the caller's unit)
// when it cannot be read.
bool Reg9705Get(const char *unit, EBOX_HANDLE *h, int reg, unsigned *pValue);
// Wait; read reg (unlocked); write its selection with the value's bits of
// mask replaced by bits; Signal.  The Marvell read-modify-write, failures set
// VEXO_EBOX_E_GPIO at the caller's unit.  1, or 0.
int Reg9705Update(const char *unit, EBOX_HANDLE *h, int reg, unsigned mask, unsigned bits);

// A unit operation that forwards: the head chip's slot with the same
// arguments, or fallback when the unit has no head or the head lacks the slot.
template <typename F, typename R, typename... Args>
R UnitForward(EBOX_HANDLE *h, F EBOX_OPS::*slot, R fallback, Args... args) {
    EBOX_HANDLE *head = h ? h->pNext : nullptr;
    if (!head || !(head->ops.*slot)) {
        return fallback;
    }
    return (head->ops.*slot)(head, args...);
}

// The unit operations (slots 0-12, 17, 20 forward or walk the chips).
int EboxUnitGpioCmdGet(EBOX_HANDLE *h, int index);
int EboxUnitGpioRead(EBOX_HANDLE *h, int index, unsigned *pValue);
int EboxUnitGpioWrite(EBOX_HANDLE *h, unsigned value);
int EboxUnitIsPowerOn(EBOX_HANDLE *h, unsigned *pGiven);
int EboxUnitWhichFanErr(EBOX_HANDLE *h, unsigned *pGiven);
int EboxUnitFanSpeedGet(EBOX_HANDLE *h);
const char *EboxUnitUniqueGet(EBOX_HANDLE *h);
int EboxUnitPowerControl(EBOX_HANDLE *h, int on);
int EboxUnitLedRaidReadyControl(EBOX_HANDLE *h, int mode);
int EboxUnitLedDiskStatusControl(EBOX_HANDLE *h, int mode, unsigned index, int count);
int EboxUnitLedDiskStatusAllControl(EBOX_HANDLE *h, int mode);
int EboxUnitFanControl(EBOX_HANDLE *h, int speed);
int EboxUnitRedundantPowerStatGet(EBOX_HANDLE *h, int *pBits);
int EboxUnitDiskPathGet(EBOX_HANDLE *h, char *szBuf, int cbBuf);
int EboxUnitErrorProcessGet(EBOX_HANDLE *h, int *pInErrorHandling);
int EboxUnitDiskCountGet(EBOX_HANDLE *h);
int EboxUnitMaxFanGet(EBOX_HANDLE *h);
int EboxUnitWait(EBOX_HANDLE *h);
int EboxUnitSignal(EBOX_HANDLE *h);
int EboxUnitPsuBuzzerMute(EBOX_HANDLE *h);
int EboxUnitPowerBtnDisableSet(EBOX_HANDLE *h, int disable);
int EboxUnitIsPowerBtnDisabled(EBOX_HANDLE *h);
int EboxUnitIsSupportPowerBtnDisable(EBOX_HANDLE *h);
int EboxUnitSwitchModeGet(EBOX_HANDLE *h);
int EboxUnitDeepSleepLedCtl(EBOX_HANDLE *h, int on);
int EboxUnitLedDiskLight(EBOX_HANDLE *h, int on);

// Pushes the ","-separated fields of text (every field, empty ones too) onto
// *ppList, allocating the list when it is null; on failure *ppList is as it was.
bool DiskListPush(VLIBC_SZLIST **ppList, const char *text);

// Fills the handle's paths from a host directory ("/" at its end); false when
// they do not fit.
bool HandlePathsSet(EBOX_HANDLE *h, const char *szHostDir);
// Sets host number and semaphore of a chip or unit handle; a semaphore that
// cannot be had is logged at the caller's unit and got again later.
void HandleHostSet(const char *unit, EBOX_HANDLE *h, int hostNo);

}  // namespace vexoebox

#endif
