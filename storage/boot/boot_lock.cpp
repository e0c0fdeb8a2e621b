// The boot-partition lock: the boot semaphore, the install count and the mount at
// /tmp/bootmnt.
#include <errno.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "vexo/boot.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/root_sem.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("boot_lock");

namespace {

// The process that holds the semaphore through its own unlock.  A pid rather than a flag:
// a forked child inherits this variable but not the kernel's undo record, so it does not
// hold what its parent took.
pid_t g_holder = 0;

// The longest wait for the boot semaphore.  A holder writes a boot partition within it; a set
// left at 0 by a process that died before setting it free would otherwise keep every update
// waiting for good.
constexpr long kBootWaitSeconds = 300;

bool HeldHere() { return g_holder != 0 && g_holder == getpid(); }

// Takes the semaphore, waiting while another process holds it (kBootWaitSeconds at most).
bool Take() {
    int semid = -1;
    if (!VEXOBootSemGet(&semid)) {
        syslog(LOG_ERR, "VEXOBootSemGet fail\n");
        return false;
    }
    if (vlibc::SemStepWithin(semid, -1, kBootWaitSeconds) != 0) {
        const int err = errno;
        if (err == EAGAIN) {
            syslog(LOG_ERR, "%s(%d): the boot semaphore stayed taken for %ld s", kUnit, __LINE__, kBootWaitSeconds);
        }
        syslog(LOG_ERR, "semop fail semid %d errno %d\n", semid, err);
        return false;
    }
    g_holder = getpid();
    return true;
}

// Gives the semaphore back when this process took it; adding one for a hold we never had
// would let two processes in at once.
bool GiveBack() {
    if (!HeldHere()) {
        return true;
    }
    if (!VEXOBootSemSignal()) {
        return false;
    }
    g_holder = 0;
    return true;
}

// Writes one character to the install flag; "failed to open" or the given message on failure.
bool WriteInstallFlag(char c, const char *failMsg, int line) {
    vlibc::UniqueFd fd(open(VEXO_BOOT_INSTALL_FLAG, O_RDWR | O_CLOEXEC));  // path-ok: /proc
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open %s", kUnit, line, VEXO_BOOT_INSTALL_FLAG);
        return false;
    }
    if (write(fd.get(), &c, 1) != 1) {
        syslog(LOG_ERR, failMsg, kUnit, line, VEXO_BOOT_INSTALL_FLAG);
        return false;
    }
    return true;
}

// Mounts dev at the mount point, ext2 first, then vfat unless the mount point is busy:
// 0, or the errno of the last attempt.
int Mount(const char *dev) {
    // path-ok: the boot device onto root's own mount point (a folder of root's, put in place atomically)
    if (mount(dev, VEXO_BOOT_MOUNT_POINT, "ext2", MS_SILENT, nullptr) == 0) {
        return 0;
    }
    if (errno == EBUSY) {
        return EBUSY;
    }
    // path-ok: the boot device onto root's own mount point (a folder of root's, put in place atomically)
    return mount(dev, VEXO_BOOT_MOUNT_POINT, "vfat", MS_SILENT, nullptr) == 0 ? 0 : errno;
}

// Whether a file system of the block device dev is mounted at the mount point.
bool MountedThere(const char *dev) {
    struct stat d, m, parent;
    // path-ok: the boot device node and root's own mount point, both checked here
    return stat(dev, &d) == 0 && S_ISBLK(d.st_mode) && stat(VEXO_BOOT_MOUNT_POINT, &m) == 0 &&
           m.st_dev == d.st_rdev && stat(VEXO_BOOT_MOUNT_POINT "/..", &parent) == 0 && parent.st_dev != m.st_dev;
}

// The mount point, made when missing.  Only a directory of root's own that nobody else may
// write in is mounted on: a link or anything else put there by someone else would take the
// mount, and every image written to it, somewhere else.  Root's folder (mode 0755, whatever the
// umask) takes the place of another user's entry in one step (OwnFolder), so the name never
// keeps an update from its boot partitions.
bool MountPoint() {
    bool replaced = false;
    const vlibc::UniqueFd fd = vlibc::OwnFolder(VEXO_BOOT_MOUNT_POINT, 0755, &replaced);
    if (replaced) {
        syslog(LOG_ERR, "%s(%d): %s was not a directory of root's own: removed and made anew", kUnit, __LINE__,
               VEXO_BOOT_MOUNT_POINT);
    }
    return bool(fd);
}

int Unlock(const char *dev) {
    if (!Take()) {
        syslog(LOG_ERR, "Wait fail");
    } else if (VEXOBootPartitionExist() &&
               !WriteInstallFlag('1', "%s(%d): failed to inc refcnt on %s", __LINE__)) {
        if (!GiveBack()) {
            syslog(LOG_ERR, "Signal fail");
        }
    }

    if (!MountPoint()) {
        syslog(LOG_ERR, "%s(%d): failed to mkdir.", kUnit, __LINE__);
        VEXOBootLockRelease();
        return -1;
    }
    int err = Mount(dev);
    if (err == EBUSY && HeldHere() && MountedThere(dev)) {
        // Left by a holder that died unlocked (SEM_UNDO gave its semaphore back, the mount
        // stays): nobody else can be using it while this process holds the semaphore.
        syslog(LOG_ERR, "%s(%d): %s already mounted at %s, unmount it", kUnit, __LINE__, dev,
               VEXO_BOOT_MOUNT_POINT);
        err = umount(VEXO_BOOT_MOUNT_POINT) == 0 ? Mount(dev) : errno;
    }
    if (err == 0) {
        return 0;
    }
    if (err == EBUSY) {
        syslog(LOG_ERR, "%s(%d): %s is busy, %s not mounted", kUnit, __LINE__, VEXO_BOOT_MOUNT_POINT, dev);
    } else {
        syslog(LOG_ERR, "%s(%d): failed to mount boot device %s %s (errno:%d)", kUnit, __LINE__, dev,
               VEXO_BOOT_MOUNT_POINT, err);
    }
    VEXOBootLockRelease();
    return -1;
}

int Lock() {
    int rc = 0;
    // Nothing mounted there (or no mount point at all) is already locked.  A link put
    // there is not followed to unmount something else.
    if (umount2(VEXO_BOOT_MOUNT_POINT, UMOUNT_NOFOLLOW) != 0 && errno != EINVAL && errno != ENOENT) {
        syslog(LOG_ERR, "%s(%d): failed to umount %s (errno:%d)", kUnit, __LINE__, VEXO_BOOT_MOUNT_POINT,
               errno);
        rc = -1;
    }
    VEXOBootLockRelease();
    return rc;
}

}  // namespace

extern "C" int VEXOBootPartitionExist(void) { return 1; }

extern "C" int VEXOBootSemGet(int *pSemId) {
    if (!pSemId) {
        return 0;
    }
    // Root's alone (0600): a set that another could set to 0 is made anew.
    vlibc::SemStep step;
    bool replaced = false;
    const int semid = vlibc::RootSemaphore(VEXO_BOOT_SEM_KEY, &step, &replaced);
    if (replaced) {
        syslog(LOG_ERR, "%s(%d): the boot semaphore was not root's alone: made anew", kUnit, __LINE__);
    }
    if (semid < 0) {
        if (step == vlibc::SemStep::kReplace) {
            syslog(LOG_ERR, "%s(%d): the boot semaphore is not root's alone and cannot be made anew (errno:%d)",
                   kUnit, __LINE__, errno);
        }
        return 0;
    }
    *pSemId = semid;
    return 1;
}

extern "C" int VEXOBootSemSignal(void) {
    int semid = -1;
    if (!VEXOBootSemGet(&semid)) {
        syslog(LOG_ERR, "VEXOBootSemGet fail\n");
        return 0;
    }
    struct sembuf op = {0, 1, SEM_UNDO};
    if (semop(semid, &op, 1) != 0) {
        syslog(LOG_ERR, "semop fail semid %d errno %d\n", semid, errno);
        return 0;
    }
    return 1;
}

extern "C" int VEXOBootLockRelease(void) {
    int rc = 1;
    if (VEXOBootPartitionExist() &&
        !WriteInstallFlag('0', "%s(%d): failed to dec refcnt on %s", __LINE__)) {
        rc = 0;
    }
    if (!GiveBack()) {
        syslog(LOG_ERR, "Signal fail");
    }
    return rc;
}

extern "C" int VEXOBootLockSet(const char *szDev, int mode) {
    // The name goes to mount(2) whole: the kernel refuses one longer than a path may be,
    // where a shortened copy could name some other device.
    const char *dev = szDev ? szDev : VEXO_BOOT_DEV;
    return mode == 1 ? Unlock(dev) : Lock();
}

extern "C" int VEXOFactoryPartUnlock(void) { return VEXOBootLockSet(VEXO_BOOT_FACTORY_DEV, 1); }
extern "C" int VEXOBootPartUnlock(void) { return VEXOBootLockSet(VEXO_BOOT_DEV, 1); }
extern "C" int VEXOFactoryPartLock(void) { return VEXOBootLockSet(VEXO_BOOT_FACTORY_DEV, 0); }
extern "C" int VEXOBootPartLock(void) { return VEXOBootLockSet(VEXO_BOOT_DEV, 0); }
