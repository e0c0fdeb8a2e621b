// Unmounting the optical-disc images and remote shares mounted at or under a path.
#include <mntent.h>
#include <string.h>
#include <syslog.h>

#include <string_view>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/proc.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Collects the mount points that match the path and the kinds, then runs the unmount tool once for
// each. Mode 1 takes everything at or under the path, while other modes take only the first entry
// mounted exactly there. A path with no matching mount is a success. The first failed unmount ends
// the call with -1, leaving earlier ones unmounted and later ones untouched.
VLIBC_UNIT("fs_iso_remote_unmount");

namespace {

constexpr char kVexomount[] = "/usr/vexo/bin/vexomount";
// The kinds handled: cifs, iso9660 and udf.
constexpr int kHandledKinds = 1 << FS_TYPE_CIFS | 1 << FS_TYPE_ISO9660 | 1 << FS_TYPE_UDF;
constexpr size_t kIsoPathMax = 4094;

}  // namespace

extern "C" int VEXOFSIsoRemoteUnmount(const char *szPath, int kindMask, int mode) {
    if (!szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Other kinds in the mask are ignored: ext4 and cifs together, 0x28, leave 0x20. If nothing is
    // left, the call succeeds without reading the mount table.
    const int kinds = kindMask & kHandledKinds;
    if (!kinds) {
        return 0;
    }
    VLIBC_SZLIST *pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeList([&pList] { VLIBCSzListFree(pList); });
    std::string_view path(szPath);
    if (path.size() > kIsoPathMax) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (!path.empty() && path.back() == '/') {
        // Table entries carry no trailing slash, so the exact comparison below would miss /mnt/a/
        // without this.
        path.remove_suffix(1);
    }
    {
        // The block closes the table before the first unmount, so the list is complete before the
        // calls below start changing the mounts.
        vexofs::MountTable table;
        if (!table) {
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
        while (struct mntent *ent = table.Next()) {
            // Types without a known name, such as proc, have mask 0 and are skipped here.
            if (!(VEXOFSNameToMask(ent->mnt_type) & kinds)) {
                continue;
            }
            const bool exact = path == ent->mnt_dir;
            if (mode == 1 ? !vexofs::AtOrUnder(ent->mnt_dir, path) : !exact) {
                continue;
            }
            if (VLIBCSzListPush(&pList, ent->mnt_dir) < 0) {
                return -1;
            }
            if (mode != 1) {
                break;
            }
        }
    }
    for (int i = 0; i < pList->nItem; ++i) {
        const char *mp = pList->ppszItem[i];
        // path-ok: a mount point of the mount table, one argument to root's own unmount tool
        const int status = VLIBCExec(kVexomount, "--remove", mp, nullptr);
        if (status != 0) {
            if (status > 0) {
                VLIBC_ERR(VLIBC_E_CHILD);  // the tool ran and failed
            }
            VLIBC_LOG(LOG_ERR, "Fail to umount %s[0x%04X %s:%d]", mp, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}
