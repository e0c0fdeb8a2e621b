// Loop devices for boot partition and disk images.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <string.h>
#include <sys/ioctl.h>

#include "sandbox/sandbox_internal.h"

namespace vexotest::internal {

namespace {

// The read-only flag belongs to the device, not to the descriptor, so it would pass to the next
// user.
void SetWritable(int fd) {
    int ro = 0;
    ioctl(fd, BLKROSET, &ro);
}

}  // namespace

Loop::~Loop() {
    // Runs before the member fd closes, while the device can still be reached.
    if (fd) {
        SetWritable(fd.get());
    }
}

// Offset and limit are in bytes: a partition at sector 2048 has offset 1048576. A limit of 0 means
// up to the end of the image. The kernel keeps its own reference to the image, so img may close on
// return.
Loop AttachLoop(const std::string &image, uint64_t offset, uint64_t sizelimit) {
    Fd img(open(image.c_str(), O_RDWR | O_CLOEXEC));
    Fd ctl(open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!img || !ctl) {
        Fail(!img ? "cannot open " + image : "cannot open /dev/loop-control", errno);
    }
    // Another test may take the device between GET_FREE and SET_FD: then ask again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int n = ioctl(ctl.get(), LOOP_CTL_GET_FREE);
        if (n < 0) {
            Fail("no free loop device", errno);
        }
        std::string dev = "/dev/loop" + std::to_string(n);
        Fd fd(open(dev.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd) {
            if (errno == ENOENT) {  // the node of a new device is not there yet
                // At 2 ms a try, the 100 attempts wait about 0.2 s at most.
                usleep(2000);
                continue;
            }
            Fail("cannot open " + dev, errno);
        }
        if (ioctl(fd.get(), LOOP_SET_FD, img.get()) != 0) {
            if (errno == EBUSY) {
                continue;
            }
            Fail("cannot attach " + image + " to " + dev, errno);
        }
        struct loop_info64 info = {};
        // The kernel detaches the image at the last close, so a killed test leaves no device
        // attached.
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        info.lo_offset = offset;
        info.lo_sizelimit = sizelimit;
        // One byte less than the field: the zeroed info keeps its terminator, and a longer path is
        // cut.
        strncpy(reinterpret_cast<char *>(info.lo_file_name), image.c_str(), LO_NAME_SIZE - 1);
        if (ioctl(fd.get(), LOOP_SET_STATUS64, &info) != 0) {
            int e = errno;
            // Auto-clear is not set yet, so closing fd alone would leave the image attached.
            ioctl(fd.get(), LOOP_CLR_FD, 0);
            Fail("cannot set auto-clear on " + dev, e);
        }
        SetWritable(fd.get());  // left read-only by an earlier user
        return Loop(std::move(fd), dev);
    }
    Fail("no free loop device after 100 attempts");
}

// Returns "" when loop devices can be had, else the reason. Asking for a free number attaches
// nothing.
std::string LoopProbe() {
    Fd ctl(open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!ctl) {
        return std::string("loop devices unavailable: cannot open /dev/loop-control: ") + strerror(errno);
    }
    if (ioctl(ctl.get(), LOOP_CTL_GET_FREE) < 0) {
        return std::string("loop devices unavailable: no free loop device: ") + strerror(errno);
    }
    return "";
}

}  // namespace vexotest::internal
