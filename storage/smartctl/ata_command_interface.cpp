// SMART commands through the drive-command ioctl of the IDE and libata drivers.
#include <errno.h>
#include <linux/hdreg.h>
#include <string.h>
#include <sys/ioctl.h>

#include "smart_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ata_command_interface");

namespace {

// The block the drivers take: four registers, then room for the data of up to
// 248 sectors.
constexpr size_t kRegs = 4;
constexpr size_t kBlockSize = kRegs + SMART_SECTOR_SIZE * 248;

// Bit 15 of IDENTIFY word 0 marks a packet (ATAPI) device.
bool IsPacketDevice(int fd) {
    uint16_t id[SMART_SECTOR_SIZE / 2];
    return ioctl(fd, HDIO_GET_IDENTITY, id) == 0 && (id[0] & 0x8000);
}

}  // namespace

extern "C" int ata_command_interface(int fd, unsigned int cmd, unsigned char *pBuf) {
    if (cmd == SMART_CMD_IDLE || cmd > SMART_CMD_PROBE) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (cmd == SMART_CMD_PROBE) {
        // A driver that does not know the request at all says EINVAL: the
        // request number itself got through.
        if (ioctl(fd, HDIO_DRIVE_CMD, nullptr) == 0 || errno == EINVAL) {
            return 0;
        }
        VLIBC_ERR(VEXO_DISK_E_IO);
        return -1;
    }
    const smart::Taskfile &tf = smart::kTaskfiles[cmd];
    if (!pBuf && smart::UsesBuffer(cmd)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    unsigned char block[kBlockSize];
    memset(block, 0, sizeof block);
    block[0] = tf.command;
    block[1] = tf.sector;
    block[2] = tf.feature;
    block[3] = tf.count;
    if ((cmd == SMART_CMD_IDENTIFY || cmd == SMART_CMD_PIDENTIFY) && IsPacketDevice(fd)) {
        block[0] = cmd == SMART_CMD_IDENTIFY ? smart::kTaskfiles[SMART_CMD_PIDENTIFY].command
                                             : smart::kTaskfiles[SMART_CMD_IDENTIFY].command;
    }
    if (ioctl(fd, HDIO_DRIVE_CMD, block) != 0) {
        VLIBC_ERR(VEXO_DISK_E_IO);
        return -1;
    }
    if (cmd == SMART_CMD_CHECK_POWER_MODE) {
        block[kRegs] = block[2];  // the driver hands the sector count back in place of the feature
        pBuf[0] = block[kRegs];
    } else if (tf.dataIn) {
        memcpy(pBuf, block + kRegs, SMART_SECTOR_SIZE);
    }
    return 0;
}
