// SMART commands through the Marvell SoC SATA driver's own request.
#include <errno.h>
#include <scsi/scsi_ioctl.h>
#include <string.h>
#include <sys/ioctl.h>

#include "platform/mvsata.h"
#include "smart_internal.h"
#include "vlibc/impl/unit.h"

// Builds one request block from the shared command table, sends it, and takes the answer out of
// the same block, which the driver overwrites. A probe sends no block and only asks whether the
// request number is known.
VLIBC_UNIT("marvell_command_interface");

namespace {

// The driver's answer to a request it does not take at all is EINVAL.
int Send(int fd, MVSATA_ATA_REQUEST *req, bool probe) {
    // EINVAL passes only for a probe; for a real command it is an error like the others.
    if (ioctl(fd, SCSI_IOCTL_SEND_COMMAND, req) == 0 || (probe && errno == EINVAL)) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "marvell ioctl SCSI_IOCTL_SEND_COMMAND error \n");
    VLIBC_ERR(VEXO_DISK_E_IO);
    return -1;
}

}  // namespace

extern "C" int marvell_command_interface(int fd, unsigned int cmd, unsigned char *pBuf) {
    if (cmd > SMART_CMD_PROBE) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Handled before the table lookup, since a probe needs neither registers nor a buffer.
    if (cmd == SMART_CMD_PROBE) {
        return Send(fd, nullptr, true);
    }
    const smart::Taskfile &tf = smart::kTaskfiles[cmd];
    if (!pBuf && smart::UsesBuffer(cmd)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    MVSATA_ATA_REQUEST req;
    memset(&req, 0, sizeof req);
    req.inlen = MVSATA_CMD_DATA_SIZE;
    req.outlen = MVSATA_CMD_DATA_SIZE;
    req.data[MVSATA_OP] = MVSATA_OP_ATA;
    req.data[MVSATA_SUBOP] = MVSATA_SUBOP_TASKFILE;
    req.data[MVSATA_ATA_CMD] = tf.command;
    req.data[MVSATA_ATA_SECTOR] = tf.sector;
    req.data[MVSATA_ATA_FEATURE] = tf.feature;
    // The idle command takes its sector count from the caller's first byte, not from the table.
    req.data[MVSATA_ATA_COUNT] = cmd == SMART_CMD_IDLE ? pBuf[0] : tf.count;
    if (Send(fd, &req, false) != 0) {
        return -1;
    }
    if (cmd == SMART_CMD_CHECK_POWER_MODE) {
        // The power mode comes back in the sector count register, not as sector data.
        pBuf[0] = req.data[MVSATA_ATA_COUNT];
    } else if (tf.dataIn) {
        memcpy(pBuf, req.data + MVSATA_DATA, SMART_SECTOR_SIZE);
    }
    return 0;
}
