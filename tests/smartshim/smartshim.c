// A stand-in for a disk that answers ATA commands, preloaded (LD_PRELOAD) into
// a program under test.  Opens of one device node go to the real node (a loop
// device in the test sandbox), so BLKGETSIZE64 and every other request reach
// it; the four requests that carry ATA commands are taken over:
//   HDIO_DRIVE_CMD            drive_cmd in=<the 4 register bytes hex, or null> rc=<rc>
//   HDIO_GET_IDENTITY         identity rc=<rc>
//   SG_IO                     sg_io id=<c> dir=<d> cmd_len=<n> mx_sb_len=<n> dxfer_len=<n>
//                             timeout=<ms> cdb=<hex> data=<zero|set|null> rc=<rc>
//   SCSI_IOCTL_SEND_COMMAND   mv_cmd in=<the 548-byte request hex, or null> rc=<rc>
// A failed request adds " errno=<e>" to its line.
//
//   VEXO_SMARTSHIM_DEVICE   the node taken over (unset: everything passes through)
//   VEXO_SMARTSHIM_LOG      the event log (see tests/devshim/devshim.h for opens and closes)
//   VEXO_SMARTSHIM_ANSWERS  the answer script (devshim.h): kinds drive_cmd, identity, sg_io
//                           and mv_cmd.  rc -1 fails with the value as errno (default EIO).
//                           rc 0: the file's bytes are the data the disk sends (after the
//                           registers of drive_cmd, into the buffer of identity and sg_io, at
//                           byte 6 of mv_cmd's command data), and the value is the sector
//                           count register handed back (byte 2 of drive_cmd, byte 13 of an
//                           ATA status return in sg_io's sense data, byte 9 of mv_cmd's
//                           command data).  A request without a line goes to the real node.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <linux/hdreg.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include "devshim.h"
#include "platform/mvsata.h"

const char kDevShimLogEnv[] = "VEXO_SMARTSHIM_LOG";
const char kDevShimAnswersEnv[] = "VEXO_SMARTSHIM_ANSWERS";

int DevShimTakes(const char *path) {
    const char *dev = getenv("VEXO_SMARTSHIM_DEVICE");
    const char *log = getenv(kDevShimLogEnv);
    return dev && *dev && log && *log && path && strcmp(path, dev) == 0;
}

int DevShimOpen(const char *path, int flags, mode_t mode) { return DevShimRealOpen(path, flags, mode); }

// The request's answer: scripted, or the real node's.  Logs "<what> rc=<rc>".
static int Finish(int fd, unsigned long request, void *arg, const DevShimAnswer *a, int scripted,
                  const char *what) {
    int rc;
    if (scripted) {
        rc = (int)a->rc;
        if (rc < 0) {
            errno = a->has_value ? (int)a->value : EIO;
        }
    } else {
        rc = DevShimRealIoctl(fd, request, arg);
    }
    int err = errno;
    if (rc < 0) {
        DevShimLog("%s rc=%d errno=%d\n", what, rc, err);
    } else {
        DevShimLog("%s rc=%d\n", what, rc);
    }
    errno = err;
    return rc;
}

static int DriveCmd(int fd, unsigned char *block) {
    char what[64];
    char hex[9];
    if (block) {
        DevShimHex(hex, block, 4);
    }
    snprintf(what, sizeof what, "drive_cmd in=%s", block ? hex : "null");
    DevShimAnswer a;
    int scripted = DevShimAnswerNext("drive_cmd", &a);
    if (scripted && a.rc >= 0 && block) {
        DevShimAnswerBytes(&a, block + 4, 512 * (size_t)block[3]);
        if (a.has_value) {
            block[2] = (unsigned char)a.value;
        }
    }
    return Finish(fd, HDIO_DRIVE_CMD, block, &a, scripted, what);
}

static int Identity(int fd, void *id) {
    DevShimAnswer a;
    int scripted = DevShimAnswerNext("identity", &a);
    if (scripted && a.rc >= 0 && id) {
        DevShimAnswerBytes(&a, id, 512);
    }
    return Finish(fd, HDIO_GET_IDENTITY, id, &a, scripted, "identity");
}

static const char *Zeroes(const void *p, size_t n) {
    if (!p) {
        return "null";
    }
    for (size_t i = 0; i < n; ++i) {
        if (((const unsigned char *)p)[i]) {
            return "set";
        }
    }
    return "zero";
}

static int SgIo(int fd, sg_io_hdr_t *io) {
    char what[512] = "sg_io null";
    if (io) {
        char cdb[2 * 32 + 1] = "";
        if (io->cmdp && io->cmd_len <= 32) {
            DevShimHex(cdb, io->cmdp, io->cmd_len);
        }
        snprintf(what, sizeof what,
                 "sg_io id=%c dir=%d cmd_len=%u mx_sb_len=%u dxfer_len=%u timeout=%u cdb=%s data=%s",
                 io->interface_id, io->dxfer_direction, io->cmd_len, io->mx_sb_len, io->dxfer_len,
                 io->timeout, cdb, Zeroes(io->dxferp, io->dxfer_len));
    }
    DevShimAnswer a;
    int scripted = DevShimAnswerNext("sg_io", &a);
    if (scripted && a.rc >= 0 && io) {
        if (io->dxferp) {
            DevShimAnswerBytes(&a, io->dxferp, io->dxfer_len);
        }
        // CK_COND: the registers come back as an ATA status return descriptor.
        if (a.has_value && io->sbp && io->mx_sb_len >= 22) {
            unsigned char *sense = io->sbp;
            memset(sense, 0, 22);
            sense[0] = 0x72;   // descriptor format, current
            sense[7] = 14;     // additional length
            sense[8] = 0x09;   // ATA status return
            sense[9] = 0x0c;
            sense[13] = (unsigned char)a.value;
            sense[21] = 0x50;  // status: ready, seek complete
            io->sb_len_wr = 22;
            io->status = 0x02;  // CHECK CONDITION
            io->masked_status = 0x01;  // CHECK CONDITION, shifted
            io->driver_status = 0x08;  // sense data came back
        }
    }
    return Finish(fd, SG_IO, io, &a, scripted, what);
}

static int MvCmd(int fd, MVSATA_ATA_REQUEST *req) {
    char what[16 + 2 * sizeof(MVSATA_ATA_REQUEST)];
    char hex[2 * sizeof(MVSATA_ATA_REQUEST) + 1];
    if (req) {
        DevShimHex(hex, req, sizeof *req);
    }
    snprintf(what, sizeof what, "mv_cmd in=%s", req ? hex : "null");
    DevShimAnswer a;
    int scripted = DevShimAnswerNext("mv_cmd", &a);
    if (scripted && a.rc >= 0 && req) {
        if (a.has_value) {
            req->data[MVSATA_ATA_COUNT] = (unsigned char)a.value;
        }
        DevShimAnswerBytes(&a, req->data + MVSATA_DATA, sizeof req->data - MVSATA_DATA);
    }
    return Finish(fd, SCSI_IOCTL_SEND_COMMAND, req, &a, scripted, what);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (DevShimOurs(fd)) {
        switch (request) {
        case HDIO_DRIVE_CMD: return DriveCmd(fd, arg);
        case HDIO_GET_IDENTITY: return Identity(fd, arg);
        case SG_IO: return SgIo(fd, arg);
        case SCSI_IOCTL_SEND_COMMAND: return MvCmd(fd, arg);
        }
    }
    return DevShimRealIoctl(fd, request, arg);
}
