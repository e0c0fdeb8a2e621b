// The firmware revision and serial number of a disk.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "smart_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Reads the firmware revision and serial number of a disk into the caller's buffers as terminated
// text. The entry point checks its arguments, opens the device, turns SMART on and then branches
// on the command interface of the path. The SAS interface needs two separate SCSI answers, while
// any other interface takes both texts from one IDENTIFY sector. Both branches finish in CopyCut,
// which fits the text to the buffer.
VLIBC_UNIT("smart_firm_and_serial_read");

namespace {

constexpr char kFirmFn[] = "SmartFirmAndSerialRead";

// Places in IDENTIFY data.
constexpr int kSerialAt = 20, kSerialLen = 20;
constexpr int kFirmAt = 46, kFirmLen = 8;
constexpr int kSignature = 510;  // 0xA5: byte 511 is a checksum
constexpr uint8_t kChecksumValid = 0xA5;

// Places in the SAS interface's answers.
constexpr int kScsiSerialLen = 3, kScsiSerialAt = 4;
constexpr int kScsiFirmAt = 32, kScsiFirmLen = 4;

// size - 1 characters of text at most, and a NUL.
void CopyCut(char *szDst, int cbDst, const char *text, size_t len) {
    // cbDst must be at least 1, or the subtraction would wrap to a huge size; the entry point's
    // minimum sizes ensure this. A 20-character serial in a 20-byte buffer keeps 19 characters.
    size_t n = std::min(len, size_t(cbDst - 1));
    memcpy(szDst, text, n);
    szDst[n] = '\0';
}

int AtaFirmAndSerialRead(SMART_CMD_INTERFACE iface, int fd, char *szFirm, int cbFirm, char *szSerial,
                         int cbSerial) {
    unsigned char id[SMART_SECTOR_SIZE] = {};
    // The packet-device form is sent only when the plain IDENTIFY fails.
    if (iface(fd, SMART_CMD_IDENTIFY, id) != 0 && iface(fd, SMART_CMD_PIDENTIFY, id) != 0) {
        return -1;
    }
    // Without the signature byte the sector carries no checksum, so it is accepted unchecked.
    if (id[kSignature] == kChecksumValid && SmartChecksum(id) != 0) {
        syslog(LOG_ERR, "Read identify failed\n");
        VLIBC_ERR(VEXO_DISK_E_IO);
        return -1;
    }
    char text[64 + 1];
    SmartIdentifyStringCopy(text, id + kSerialAt, kSerialLen);
    CopyCut(szSerial, cbSerial, text, strlen(text));
    SmartIdentifyStringCopy(text, id + kFirmAt, kFirmLen);
    CopyCut(szFirm, cbFirm, text, strlen(text));
    return 0;
}

int ScsiFirmAndSerialRead(int fd, char *szFirm, int cbFirm, char *szSerial, int cbSerial) {
    unsigned char serial[SMART_SECTOR_SIZE] = {};
    unsigned char ident[SMART_SECTOR_SIZE] = {};
    if (sas_command_interface(fd, SMART_CMD_SCSI_SERIAL, serial) != 0 ||
        sas_command_interface(fd, SMART_CMD_SCSI_IDENTIFY, ident) != 0) {
        VLIBC_LOG(LOG_ERR, "sas_command_interface get temp failed.");
        return -1;
    }
    const char *text = reinterpret_cast<const char *>(serial + kScsiSerialAt);
    // The length byte comes from the disk, so it is capped to the bytes left in the buffer; a NUL
    // ends the text sooner.
    size_t len = std::min<size_t>(serial[kScsiSerialLen], sizeof serial - kScsiSerialAt);
    CopyCut(szSerial, cbSerial, text, strnlen(text, len));
    text = reinterpret_cast<const char *>(ident + kScsiFirmAt);
    CopyCut(szFirm, cbFirm, text, strnlen(text, kScsiFirmLen));
    return 0;
}

}  // namespace

// Both branches finish their commands before copying anything, so the two output buffers are
// untouched when this returns -1.
extern "C" int SmartFirmAndSerialRead(const char *szDevPath, char *szFirm, int cbFirm, char *szSerial, int cbSerial) {
    if (!szDevPath || !szFirm || !szSerial || cbFirm < kFirmLen || cbSerial < kSerialLen) {
        syslog(LOG_ERR, "%s(%d) bad parameter", kFirmFn, __LINE__);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFd fd(open(szDevPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // path-ok: the caller's device
    if (!fd) {
        syslog(LOG_ERR, "%s(%d) open device %s fail", kFirmFn, __LINE__, szDevPath);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    if (SmartEnable(szDevPath, fd.get()) != 0) {
        syslog(LOG_ERR, "%s(%d) enable smart %s fail", kFirmFn, __LINE__, szDevPath);
        return -1;
    }
    SMART_CMD_INTERFACE iface = SmartCommandInterfaceGet(szDevPath);
    int rc = iface == sas_command_interface ? ScsiFirmAndSerialRead(fd.get(), szFirm, cbFirm, szSerial, cbSerial)
                                            : AtaFirmAndSerialRead(iface, fd.get(), szFirm, cbFirm, szSerial, cbSerial);
    if (rc != 0) {
        syslog(LOG_ERR, "%s(%d) AtaSmartFirmAndSerialRead fail", kFirmFn, __LINE__);
        return -1;
    }
    return 0;
}
