// Room on the system partition for the decompressed system archive.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdint.h>
#include <sys/ioctl.h>

#include <limits>

#include "updt_internal.h"
#include "vexo/partition.h"
#include "vexo/updater.h"
#include "vlibc/conf.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace {

constexpr uint64_t kLastFixedStart = 1333331;    // partition 3 at or before this sector: fixed layout
constexpr int64_t kResizeableRoomKb = 361431;     // room of a resizeable system partition
constexpr int64_t kArchiveSlackKb = 10240;        // kept free beyond the archive itself

}  // namespace

// Answers 1 only when both tests pass: partition 3 starts past the fixed limit and partition 1 has
// one of two exact sizes. A failed partition read also gives 0, so SysPartRoomCheck then counts
// the measured size.
extern "C" int SysPartResizeable(int64_t sectorsPart1) {
    uint64_t start = 0;
    int type = 0;
    if (RCPartitionConfigs(3, "/dev/hda", &start, &type) < 0) {
        UPDT_ERR_LOG("RCPartitionConfigs(/dev/hda3) failed");
        return 0;
    }
    if (start <= kLastFixedStart) {
        UPDT_ERR_LOG("System Partition is not resizeable. (%llu)", static_cast<unsigned long long>(start));
        return 0;
    }
    return sectorsPart1 == 273042 || sectorsPart1 == 530082 ? 1 : 0;
}

extern "C" int SysPartRoomCheck(int64_t kbNeeded) {
    int64_t needed = 0;
    // A sum past the 64-bit range becomes the largest value, so an enormous request fails the
    // comparison below instead of wrapping to a negative number and passing.
    if (__builtin_add_overflow(kbNeeded, kArchiveSlackKb, &needed)) {
        needed = std::numeric_limits<int64_t>::max();
    }
    uint64_t room = 0;
    if (VLIBCConfSupportRaid()) {
        const char *szDev = "/dev/md0";
        vlibc::UniqueFd fd(open(szDev, O_RDONLY | O_CLOEXEC));  // path-ok: /dev/md0
        if (!fd) {
            UPDT_ERR_LOG("Failed to open [%s]", szDev);
            return 0;
        }
        uint64_t bytes = 0;
        if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
            UPDT_ERR_LOG("Failed to ioctl get size [BLKGETSIZE64]");
            return 0;
        }
        room = static_cast<uint32_t>(bytes / 1024);
    } else {
        uint64_t start = 0;
        int type = 0;
        int64_t sectors = RCPartitionConfigs(1, "/dev/hda", &start, &type);
        if (sectors < 0) {
            UPDT_ERR_LOG("RCPartitionConfigs(/dev/hda1) failed");
            return 0;
        }
        // Sectors are halved into KB, so 273042 sectors count as 136521. On a resizeable partition
        // that size is replaced by the constant 361431 KB.
        room = SysPartResizeable(sectors) ? kResizeableRoomKb : static_cast<uint64_t>(sectors) / 2;
    }
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // one. A request of -20000 gives -9760 and passes this test.
    if (needed > 0 && static_cast<uint64_t>(needed) > room) {
        UPDT_ERR_LOG("System Partition is not sufficient. (%lu < %lld)", static_cast<unsigned long>(room),
                     static_cast<long long>(needed));
        return 0;
    }
    return 1;
}
