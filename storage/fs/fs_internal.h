// Shared by the units of the mounted-file-system layer.
#ifndef VEXO_FS_INTERNAL_H
#define VEXO_FS_INTERNAL_H

#include <errno.h>
#include <mntent.h>
#include <stdio.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "vlibc/impl/text.h"

namespace vexofs {

// The mount table read by every query of this layer.
inline constexpr const char kMountTable[] = "/proc/mounts";
// The system's own union mounts, never reported.
inline constexpr std::string_view kUnionFsType = "aufs";

// The mount table could not be listed.
inline constexpr int kErrMountEnum = 0x6A00;

// Reads the mount table entry by entry.  Lines are read whole into a buffer of their own: an
// escaped long mount point or a long option list is never cut into a wrong entry.
class MountTable {
public:
    MountTable() : buf_(new (std::nothrow) char[kLineMax]), fp_(buf_ ? setmntent(kMountTable, "r") : nullptr) {
        if (!buf_) {
            errno = ENOMEM;
        }
    }
    ~MountTable() {
        if (fp_) {
            endmntent(fp_);
        }
    }
    MountTable(const MountTable &) = delete;
    MountTable &operator=(const MountTable &) = delete;
    explicit operator bool() const { return fp_ != nullptr; }
    // The next entry, nullptr at the end.
    struct mntent *Next() { return getmntent_r(fp_, &ent_, buf_.get(), kLineMax); }

private:
    static constexpr int kLineMax = 64 * 1024;
    std::unique_ptr<char[]> buf_;
    FILE *fp_;
    struct mntent ent_ {};
};

// The FS_TYPE of a statfs() magic number, -1 for a kind the system does not know.
int FSTypeFromMagic(unsigned long magic);

// The name of an FS_TYPE ("ext4" for FS_TYPE_EXT4), nullptr for a value outside FS_TYPE.
const char *FSTypeName(int fsType);

using vlibc::AtOrUnder;

// The progress file of a tool running on a device: fmt (one "%s") applied to the device's
// progress tag of at most 127 characters, in at most 255 characters.  false when the tag or the
// path would be cut: a cut name is another device's file.
bool ProgressPath(const char *fmt, const char *szDev, std::string *pPath);

// Opens a progress file for reading.  /tmp is everyone's: only a plain file of this user, not
// reached through a link, is read (the mkfs reader logs what the file holds), and a FIFO there is
// not waited on (vlibc::OpenFixedName).  nullptr with errno (ENOENT when it is missing, EPERM for
// a link, another's file or no plain file).
FILE *ProgressFileOpen(const std::string &path);

// Mount options that begin with "ro".
inline bool OptionsReadOnly(const char *szOpts) { return szOpts && szOpts[0] == 'r' && szOpts[1] == 'o'; }
inline bool OptionsReadWrite(const char *szOpts) { return szOpts && szOpts[0] == 'r' && szOpts[1] == 'w'; }

}  // namespace vexofs

#endif
