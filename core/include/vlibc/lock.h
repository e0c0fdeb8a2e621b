// Named lock files.
//
// Processes that change the same configuration files keep out of each other's
// way with advisory locks, one empty file per resource under /tmp/lock/, locked
// with flock(): shared for readers, exclusive for writers.  A caller names the
// locks it wants by bits of one mask and puts the operation in the mask's low
// four bits (VLIBC_LOCK_SH or VLIBC_LOCK_EX).  The locks are taken in one fixed
// order, never by waiting inside flock(): a pass that does not get them all
// gives back what it got and is retried every 50 ms until the time-out, so two
// processes asking overlapping sets cannot deadlock.
//
// Within one process a held lock can be taken again (the holds are counted);
// asking exclusive for a lock this process holds shared fails at once.  Every
// VLIBCFileLock that returns 0 is matched by a VLIBCFileUnlock of the same bits.
// The table is process-wide and not guarded against threads.
#ifndef VLIBC_LOCK_H
#define VLIBC_LOCK_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The operation in the low four bits of a lock mask.
#define VLIBC_LOCK_SH 5u        // shared (LOCK_SH | LOCK_NB)
#define VLIBC_LOCK_EX 6u        // exclusive (LOCK_EX | LOCK_NB)
#define VLIBC_LOCK_OP_MASK 0xFu

// The lock bits, one per file /tmp/lock/lock_<name>.
#define VLIBC_LOCK_PW            0x10u
#define VLIBC_LOCK_GR            0x20u
#define VLIBC_LOCK_SMB           0x40u
#define VLIBC_LOCK_RC            0x80u
#define VLIBC_LOCK_HOST          0x100u
#define VLIBC_LOCK_EXPORTS       0x200u
#define VLIBC_LOCK_NW            0x400u
#define VLIBC_LOCK_VEXOINFO      0x800u  // the settings file /etc/vexoinfo.conf
#define VLIBC_LOCK_APPLE         0x1000u
#define VLIBC_LOCK_SNMP          0x2000u
#define VLIBC_LOCK_WIN           0x4000u
#define VLIBC_LOCK_TAPEBKP       0x8000u
#define VLIBC_LOCK_CONNECT       0x10000u
#define VLIBC_LOCK_USBIDMAP      0x20000u
#define VLIBC_LOCK_DUSERUID      0x40000u
#define VLIBC_LOCK_DUSERGID      0x80000u
#define VLIBC_LOCK_FSTAB         0x100000u
#define VLIBC_LOCK_HOTSWAP       0x200000u
#define VLIBC_LOCK_SPACE         0x400000u
#define VLIBC_LOCK_TTYS1         0x800000u
#define VLIBC_LOCK_SRVMGR        0x1000000u
#define VLIBC_LOCK_VEXOMOUNT     0x2000000u
#define VLIBC_LOCK_LUNBKPTASK    0x4000000u
#define VLIBC_LOCK_LUNBKP_ENV    0x8000000u
#define VLIBC_LOCK_PKG           0x10000000u
#define VLIBC_LOCK_FTP_CURRLOG   0x20000000u
#define VLIBC_LOCK_SSHD_REFERNCE 0x40000000u
#define VLIBC_LOCK_SFTP_CURRLOG  0x80000000u

// One row of the process-wide lock table.
typedef struct VLIBC_FILE_LOCK {
    FILE *fp;            // the open lock file while this process holds the lock, else NULL
    const char *szPath;  // the lock file
    unsigned int bit;    // the lock's bit in a mask
    int refCount;        // how many times this process holds it
    int op;              // the operation it was taken with (5 or 6), while fp is set
} VLIBC_FILE_LOCK;

// Makes /tmp/lock/ (mode 0755) and every missing lock file.  0, or -1 with
// 0x0C00 (the directory) or 0x0900 (a lock file).
int VLIBCFileLockCheckDir(void);
// Takes every lock whose bit is in mask, with the operation in its low four
// bits, trying for timeout seconds (0: one attempt).  0, or -1 with 0x0400 and
// nothing held by this call (or the directory check's code).
int VLIBCFileLock(unsigned int mask, int timeout);
// Gives back one hold of every held lock whose bit is in bits; the last hold
// releases it.  Locks not held are left alone.  0, or -1 (0x0500 when a
// release failed; the row is freed anyway).
int VLIBCFileUnlock(unsigned int bits);
// For a freshly forked child only: forgets every hold and closes the child's
// copies of the lock files without releasing them, so the locks stay with the
// parent.  0, or -1 when a close failed.
int VLIBCFileLockCloseAll(void);

#ifdef __cplusplus
}
#endif

#endif
