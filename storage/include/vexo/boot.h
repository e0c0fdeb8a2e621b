// Boot-partition lock and flash geometry.
//
// The unit boots from two small partitions that are normally not mounted: the factory
// partition /dev/vexoboot1 and the boot partition /dev/vexoboot2.  Whoever changes one
// unlocks it (mounts it at /tmp/bootmnt) and locks it again (unmounts it).  Because both
// share the one mount point, an unlock takes the boot semaphore (a System V semaphore shared
// by all processes, taken and given back with SEM_UNDO) and raises the kernel's count of
// boot-media users in /proc/sys/kernel/vexo_install_flag; the matching lock lowers the
// count and gives the semaphore back.  A second process's unlock waits until the first
// locks.  Within one process unlock and lock alternate.
//
// None of these functions sets the error state; failures are logged to syslog.
#ifndef VEXO_BOOT_H
#define VEXO_BOOT_H

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_BOOT_SEM_KEY 0x9335808
#define VEXO_BOOT_FACTORY_DEV "/dev/vexoboot1"
#define VEXO_BOOT_DEV "/dev/vexoboot2"
#define VEXO_BOOT_MOUNT_POINT "/tmp/bootmnt"
#define VEXO_BOOT_INSTALL_FLAG "/proc/sys/kernel/vexo_install_flag"

// mode 1 unlocks szDev (NULL: /dev/vexoboot2) by mounting it at /tmp/bootmnt (ext2, else
// vfat); any other mode locks by unmounting /tmp/bootmnt.  0 or -1.  A failed unlock
// leaves the partition locked.  A lock fails only when something stays mounted there.
// szDev already mounted there while the unlock holds the semaphore is a mount that a
// holder left when it died: it is unmounted and mounted again.
int VEXOBootLockSet(const char *szDev, int mode);
int VEXOFactoryPartUnlock(void);
int VEXOBootPartUnlock(void);
int VEXOFactoryPartLock(void);
int VEXOBootPartLock(void);

// 1: this unit has boot partitions.
int VEXOBootPartitionExist(void);

// Opens (or creates, with value 1) the boot semaphore: 1 with its id stored, or 0.
int VEXOBootSemGet(int *pSemId);
// Adds one to the boot semaphore: 1 or 0.
int VEXOBootSemSignal(void);
// Lowers the install count and gives the semaphore back when this process holds it:
// 1, or 0 when the install flag could not be written.
int VEXOBootLockRelease(void);

// Reads the geometry of an MTD flash device (struct mtd_info_user, cbInfo at least 32
// bytes) into pInfo: 0 or -1.
int VEXOMTDGetDeviceInfo(const char *szDev, void *pInfo, unsigned int cbInfo);

#ifdef __cplusplus
}
#endif

#endif
