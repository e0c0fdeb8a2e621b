// The destination share of the front-panel USB copy and SD copy.
#include <signal.h>
#include <string.h>
#include <sys/statfs.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vexo/backup.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/proc.h"

VLIBC_UNIT("usbcopy_dest_folder");

namespace {

constexpr int kUsbCopyLockSeconds = 5;
constexpr int kShareNameBuffer = 492;

struct KindKeys {
    const char *folder;  // destination share in /etc/vexoinfo.conf
    const char *dev;     // device being applied, in VEXO_USBCOPY_APPLYING
    const char *path;    // its mount path
};
const KindKeys *KeysOf(int kind) {
    static constexpr KindKeys kKeys[] = {
        {"usbcopyfolder", "usbcopydev", "usbcopypath"},
        {"sdcopyfolder", "sdcopydev", "sdcopypath"},
    };
    // The kind is the row number plus one, so the table's order must match the constants:
    // VEXO_USBCOPY_USB has to be 1 and VEXO_USBCOPY_SD 2. Any other kind yields null.
    return kind == VEXO_USBCOPY_USB || kind == VEXO_USBCOPY_SD ? &kKeys[kind - 1] : nullptr;
}

// Kind 0 is logged as a bad parameter; any other unknown kind only fails.
const KindKeys *CheckKind(int kind) {
    if (kind == 0) {
        VLIBC_LOG(LOG_ERR, "Bad parameter");
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    const KindKeys *keys = KeysOf(kind);
    if (!keys) {
        VLIBC_ERR(VLIBC_E_ARG);
    }
    return keys;
}

// A key of the applying-device file, "" when absent or unreadable.
std::string ApplyingValue(const char *szKey, int cbMax) {
    // One byte more than cbMax, for the terminating NUL.
    std::string value(static_cast<size_t>(cbMax) + 1, '\0');
    if (VLIBCFileGetKeyValue(VEXO_USBCOPY_APPLYING, szKey, value.data(), cbMax + 1, 0) <= 0) {
        return "";
    }
    // Drops the NUL padding; without this an empty value would still have a length and the empty()
    // tests in SignalFor would miss it.
    value.resize(strlen(value.c_str()));
    return value;
}

// The signal for the daemon after the destination became szShare: SIGUSR1
// when the share's volume has room for what the device being applied holds,
// SIGUSR2 when it has not; 0 (none) when no device is being applied or the
// two cannot be measured.
int SignalFor(const char *szSharePath, int kind) {
    // Not tested for null: the kind must already have passed CheckKind, as it has in
    // USBCopySetDestFolder.
    const KindKeys *keys = KeysOf(kind);
    if (ApplyingValue(keys->dev, 63).empty()) {
        vlibc::ProcRunLine(true, {"/bin/sh", "-c", "/usr/vexo/bin/vexousbcam --detect >/dev/null 2>&1"});
        return 0;
    }
    const std::string mount = ApplyingValue(keys->path, 4095);
    if (mount.empty()) {
        return 0;
    }
    struct statfs share {}, dev {};
    // path-ok: the share's folder in its volume's root (root's alone) and the device's mount point, sizes only
    if (statfs(szSharePath, &share) != 0 || statfs(mount.c_str(), &dev) != 0) {
        return 0;
    }
    // Widened to 64 bits before multiplying, so large volumes don't overflow. With 1000 blocks,
    // 400 of them free, of 4096 bytes each, used is 600 * 4096 = 2457600.
    const uint64_t used = (static_cast<uint64_t>(dev.f_blocks) - dev.f_bfree) * static_cast<uint64_t>(dev.f_bsize);
    // f_bavail leaves out the blocks reserved for privileged users, so room can be less than the
    // free space on the volume.
    const uint64_t room = static_cast<uint64_t>(share.f_bavail) * static_cast<uint64_t>(share.f_bsize);
    // An exact fit counts as no room: with 2457600 bytes used, 600 available blocks of 4096 give
    // SIGUSR2 and 601 give SIGUSR1.
    return used >= room ? SIGUSR2 : SIGUSR1;
}

}  // namespace

extern "C" const char *USBCopyDestFolderKeyGet(int kind) {
    const KindKeys *keys = KeysOf(kind);
    return keys ? keys->folder : nullptr;
}

extern "C" int USBCopySignalSend(int sig) {
    // Callers may pass SignalFor's 0 straight in; anything but the two signals is a successful
    // no-op.
    if (sig != SIGUSR1 && sig != SIGUSR2) {
        return 0;
    }
    // Support for either kind of copy is enough; the signal is dropped only when neither is there.
    if (VLIBCConfSupportCheck("sdcopy") != 1 && VLIBCConfSupportCheck("usbcopy") != 1) {
        return 0;
    }
    return VLIBCProcSignalByPidFile(VEXO_USBCOPY_DAEMON_PID, sig) == 0 ? 0 : -1;
}

extern "C" int USBCopySetDestFolder(int kind, const VEXO_SHARE *pShare) try {
    const KindKeys *keys = CheckKind(kind);
    if (!keys) {
        return -1;
    }
    // A null share, or one without a name, clears the destination by storing "".
    const char *value = pShare && pShare->szName ? pShare->szName : "";
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, kUsbCopyLockSeconds) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to lock vexoinfo");
        return -1;
    }
    const bool written = VLIBCFileSetKeyValue(VLIBC_INFO_CONF, keys->folder, value, "%s=\"%s\"\n") >= 0;
    // The unlock stands first in the condition so that it runs even when the write failed.
    if (VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO) != 0 || !written) {
        return -1;
    }
    // A cleared destination has no volume to measure and gets SIGUSR2 directly. The signal goes
    // out after the unlock, once the new value is in the file.
    const int sig = *value ? SignalFor(pShare->szPath ? pShare->szPath : "", kind) : SIGUSR2;
    USBCopySignalSend(sig);  // the destination is set either way
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int CheckUsbDefaultFolderExist(int kind, char *szBuf, int cbBuf) try {
    if (!CheckKind(kind)) {
        return -1;
    }
    if (!szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "Bad parameter");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    if (VEXOShareGet(VEXO_USBCOPY_DEFAULT_SHARE, share.addr()) != 0) {
        // Returns 1 when the default share exists and 0 when it is known not to; any other lookup
        // error is -1, so that callers don't take it for a missing share.
        return VLIBCErrGet() == VEXO_E_SHARE_NOTFOUND ? 0 : -1;
    }
    if (!vlibc::CopyOut(share.get()->szName, szBuf, cbBuf)) {
        VLIBC_LOG(LOG_ERR, "Bad parameter");
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 1;
}
VLIBC_CATCH_ALL(-1)

extern "C" int USBCopySetUsbCopyFolderToDefault(int kind) try {
    if (!CheckKind(kind)) {
        return -1;
    }
    char name[kShareNameBuffer];
    const int exists = CheckUsbDefaultFolderExist(kind, name, sizeof name);
    if (exists < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to CheckUsbDefaultFolderExist");
        return -1;
    }
    // Without a default share the destination is cleared instead, and that counts as success.
    if (exists == 0) {
        if (USBCopySetDestFolder(kind, nullptr) != 0) {
            VLIBC_LOG(LOG_ERR, "USBCopySetDestFolder(SZK_EMPTY_FOLDER_DEFAULT) fail");
            return -1;
        }
        return 0;
    }
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    // Looked up again because USBCopySetDestFolder needs the whole record, with its path, and the
    // check returned only the name.
    if (VEXOShareGet(name, share.addr()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get share naming: %s", name);
        return -1;
    }
    if (USBCopySetDestFolder(kind, share.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "USBCopySetDestFolder(SZK_USBCOPY_FOLDER_DEFAULT) fail");
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int USBCopyGetDestFolder(int kind, char *szBuf, int cbBuf) try {
    // More than a read: a missing key or a share that can't be looked up resets the stored
    // destination, which writes the configuration and may signal the daemon.
    const KindKeys *keys = CheckKind(kind);
    if (!keys) {
        return -1;
    }
    if (!szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, keys->folder, szBuf, cbBuf, 0);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get destination folder of USB device copy");
        return -1;
    }
    // An absent key asks for a reset, but a key that is present and empty means no destination and
    // is returned as it is.
    bool reset = n == 0;
    if (!reset && szBuf[0]) {
        vlibc::UniqueMalloc<VEXO_SHARE> share;
        // Any lookup failure resets the destination, not only VEXO_E_SHARE_NOTFOUND.
        reset = VEXOShareGet(szBuf, share.addr()) != 0;
    }
    if (!reset) {
        return 0;
    }
    if (USBCopySetUsbCopyFolderToDefault(kind) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set destination folder of USB device copy");
        return -1;
    }
    // Read again so that the caller gets what the reset stored: if the share in szBuf is gone and
    // the default exists, szBuf now holds the default's name.
    n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, keys->folder, szBuf, cbBuf, 0);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get destination folder of USB device copy");
        return -1;
    }
    if (n == 0) {
        szBuf[0] = '\0';
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int USBCopyResetShareFolder(int kind, const char *szCur, const char *szGone) try {
    if (!CheckKind(kind)) {
        return -1;
    }
    if (!szCur || !szGone) {
        VLIBC_LOG(LOG_ERR, "Bad parameter");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Returns 0 when the share that goes is not the destination, and 1 when the destination was
    // changed. The comparison is case-sensitive.
    if (strcmp(szCur, szGone) != 0) {
        return 0;
    }
    // When the default share itself goes, falling back to it would pick the same share again, so
    // the destination is cleared.
    if (strcmp(szCur, VEXO_USBCOPY_DEFAULT_SHARE) == 0) {
        if (USBCopySetDestFolder(kind, nullptr) != 0) {
            VLIBC_LOG(LOG_ERR, "USBCopySetDestFolder(SZK_EMPTY_FOLDER_DEFAULT) fail");
            return -1;
        }
    } else if (USBCopySetUsbCopyFolderToDefault(kind) != 0) {
        return -1;
    }
    return 1;
}
VLIBC_CATCH_ALL(-1)
