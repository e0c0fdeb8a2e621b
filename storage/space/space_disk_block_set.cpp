// Writing a super block to disks.
#include <glob.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "space_block_internal.h"
#include "space_field_io.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("space_disk_block_set");

namespace {

// The folders of the arrays above md100 (the old kind of expansion-unit RAID), whose whole-disk
// members carry no block of ours.
std::vector<std::string> OldUnitArrays() {
    std::vector<std::string> dirs;
    glob_t entries = {};
    vlibc::ScopeExit freeEntries([&] { globfree(&entries); });
    if (glob("/sys/block/md*", 0, nullptr, &entries) != 0) {
        return dirs;
    }
    for (size_t i = 0; i < entries.gl_pathc; ++i) {
        int md = -1;
        if (sscanf(entries.gl_pathv[i], "/sys/block/md%d", &md) == 1 && md > 100) {
            dirs.emplace_back(entries.gl_pathv[i]);
        }
    }
    return dirs;
}

bool IsOldUnitMember(const std::vector<std::string> &arrays, std::string_view disk) {
    if (disk.substr(0, 5) == "/dev/") {
        disk.remove_prefix(5);
    }
    const std::string name(disk);
    struct stat st;
    for (const std::string &dir : arrays) {
        char member[512];
        if (snprintf(member, sizeof member, "%s/md/dev-%s", dir.c_str(), name.c_str()) < int(sizeof member) &&
            stat(member, &st) == 0) {  // path-ok: the kernel's /sys
            return true;
        }
    }
    return false;
}

bool WritePart(int fd, const uint8_t *p, size_t n) { return vexospace::FieldWrite(fd, p, n); }

// The encoded block in its three groups: magic and version, the space information, the LVM
// information with the UUIDs.  Synced before the disk is closed.
int WriteBlock(int fd, const char *szDisk, const vexoblock::DISK_SUPER_BLOCK &enc) {
    const uint8_t *b = enc.bytes.data();
    if (!WritePart(fd, b, vexoblock::kHeaderSize)) {
        VLIBC_LOG(LOG_ERR, "failed to write vexoblock into %s", szDisk);
        return -1;
    }
    if (!WritePart(fd, b + vexoblock::kHeaderSize, enc.spaceEnd - vexoblock::kHeaderSize)) {
        VLIBC_LOG(LOG_ERR, "failed to write space info into disk vexoblock");
        VLIBC_LOG(LOG_ERR, "failed to write vexoblock into %s", szDisk);
        return -1;
    }
    if (!WritePart(fd, b + enc.spaceEnd, enc.bytes.size() - enc.spaceEnd)) {
        VLIBC_LOG(LOG_ERR, "failed to write LVM info into disk vexoblock");
        VLIBC_LOG(LOG_ERR, "failed to write vexoblock into %s", szDisk);
        return -1;
    }
    if (fsync(fd) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to write vexoblock into %s", szDisk);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOSpaceDiskBlockSet(const VLIBC_SZLIST *pDisks, const VEXO_BLOCK *pBlock) try {
    if (!pDisks || !pBlock) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // One encoding for every disk; a block that cannot be encoded writes nothing.
    vexoblock::DISK_SUPER_BLOCK enc;
    if (!vexoblock::Encode(*pBlock, &enc)) {
        return -1;
    }
    const std::vector<std::string> oldUnitArrays = OldUnitArrays();
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *path = VLIBCSzListGet(pDisks, i);
        if (!path || !*path) {
            VLIBC_LOG(LOG_ERR, "BAD PARAMETERS");
            continue;
        }
        if (IsOldUnitMember(oldUnitArrays, path)) {
            continue;
        }
        char disk[128];
        vlibc::UniqueFd fd = vexoblock::OpenDiskBlock(path, vexoblock::Access::kWrite, disk, sizeof disk);
        if (!fd || WriteBlock(fd.get(), disk, enc) != 0) {
            return -1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
