// SMART commands as ATA PASS-THROUGH(16) through the SCSI generic driver.
#include <errno.h>
#include <scsi/sg.h>
#include <string.h>
#include <sys/ioctl.h>

#include "smart_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("sat_command_interface");

namespace {

constexpr uint8_t kAtaPassThrough16 = 0x85;
constexpr uint8_t kProtoNonData = 3;
constexpr uint8_t kProtoPioDataIn = 4;
// Byte 2 of the command: the length of a transfer is in the sector count ...
constexpr uint8_t kTLengthInCount = 0x02;
// ... in blocks, from the device; and CK_COND, give the registers back.
constexpr uint8_t kTDirInBlocks = 0x0C;
constexpr uint8_t kCheckCondition = 0x20;
constexpr unsigned kTimeoutMs = 20000;
// In the sense data: the sector count of the ATA status return descriptor.
constexpr size_t kSenseCount = 13;

}  // namespace

extern "C" int sat_command_interface(int fd, unsigned int cmd, unsigned char *pBuf) {
    if (cmd == SMART_CMD_PROBE) {
        return 0;
    }
    if (cmd == SMART_CMD_IDLE || cmd > SMART_CMD_PROBE) {
        VLIBC_LOG(LOG_ERR, "unknown command:%d \n", int(cmd));
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const smart::Taskfile &tf = smart::kTaskfiles[cmd];
    if (!pBuf && smart::UsesBuffer(cmd)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    unsigned char cdb[16] = {};
    cdb[0] = kAtaPassThrough16;
    cdb[1] = uint8_t((tf.dataIn ? kProtoPioDataIn : kProtoNonData) << 1);
    cdb[2] = uint8_t((tf.dataIn ? kTLengthInCount : 0) | kTDirInBlocks |
                     (cmd == SMART_CMD_CHECK_POWER_MODE ? kCheckCondition : 0));
    cdb[4] = tf.feature;
    cdb[6] = tf.count;
    cdb[8] = tf.sector;
    if (smart::IsSmartCommand(cmd)) {
        cdb[10] = smart::kSmartLbaMid;
        cdb[12] = smart::kSmartLbaHigh;
    }
    cdb[14] = tf.command;

    unsigned char sense[32] = {};
    sg_io_hdr_t io;
    memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    if (tf.dataIn) {
        memset(pBuf, 0, SMART_SECTOR_SIZE);
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxfer_len = SMART_SECTOR_SIZE;
        io.dxferp = pBuf;
    } else {
        io.dxfer_direction = SG_DXFER_NONE;
    }
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = kTimeoutMs;
    if (ioctl(fd, SG_IO, &io) != 0) {
        VLIBC_LOG(LOG_ERR, "SG_IO ioctl failed, command:%d errno=%m", int(cmd));
        VLIBC_ERR(VEXO_DISK_E_IO);
        return -1;
    }
    if (cmd == SMART_CMD_CHECK_POWER_MODE && io.sb_len_wr > 0) {
        pBuf[0] = sense[kSenseCount];
    }
    return 0;
}
