// The volume record of one eSATA disk.
#include <stdint.h>
#include <string.h>
#include <sys/vfs.h>

#include <string>
#include <string_view>

#include "../fs/fs_internal.h"
#include "../volume/volume_internal.h"
#include "vexo/disk.h"
#include "vexo/sata.h"
#include "vexo/share.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("sata_get_vol_info");

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

uint64_t CeilMiB(uint64_t bytes) { return bytes / kMiB + (bytes % kMiB != 0); }

// Copies text into a record field, cut to the field.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
    const size_t n = text.size() < N ? text.size() : N - 1;
    if (n > 0) {  // an empty view may have no data at all
        memcpy(field, text.data(), n);
    }
    field[n] = '\0';
}

// The fields of a /proc/mounts line: device, mount point, type, options, dump, pass.
enum { kSource, kTarget, kType, kOptions, kFieldCount = 6 };

// The first eSATA share whose folder is the mount point or lies under it
// (/volumeSATA/satashare1-1 is not under /volumeSATA/satashare).  false
// (logged) only when the name list cannot be had.
bool FindShare(const std::string &mountPath, EXT_VOLUME_INFO *pInfo) {
    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    if (!names) {
        VLIBC_LOG(LOG_ERR, "VLIBCSzListAlloc(BUFSIZ) failed");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    vlibc::ScopeExit freeNames([&names] { VLIBCSzListFree(names); });
    VEXOShareEnum(&names, VEXO_SHARE_KIND_SATA);
    for (int i = 0; i < names->nItem; ++i) {
        const char *name = names->ppszItem[i];
        VEXO_SHARE *share = nullptr;
        vlibc::ScopeExit freeShare([&share] { VEXOShareFree(share); });
        if (VEXOShareGet(name, &share) != 0) {
            VLIBC_LOG(LOG_ERR, "VEXOShareGet(%s) failed.(%X)", name, VLIBCErrGet());
            continue;
        }
        if (vexofs::AtOrUnder(share->szPath, mountPath)) {
            SetField(pInfo->szShareName, share->szName);
            SetField(pInfo->szSharePath, share->szPath);
            break;
        }
    }
    return true;
}

}  // namespace

extern "C" int VEXOSataGetVolInfo(const char *szDev, EXT_VOLUME_INFO *pInfo) try {
    if (!szDev || !pInfo) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(pInfo, 0, sizeof *pInfo);
    uint64_t ullMiB = 0;
    if (VEXODiskUSBGetInfo(szDev, &ullMiB) != 0) {
        pInfo->state = EXT_VOLUME_STATE_ERROR;
    }
    char sector[512];
    if (VEXOReadOneSectorFromDev(szDev, 0, sector) != 0) {
        pInfo->state = EXT_VOLUME_STATE_ERROR;
    }
    SetField(pInfo->szDisplayName, VEXO_SATA_DISPLAY_NAME);

    VLIBC_SZLIST *lines = VLIBCSzListAlloc(2048);
    VLIBC_SZLIST *fields = VLIBCSzListAlloc(512);
    vlibc::ScopeExit freeLists([&] {
        VLIBCSzListFree(lines);
        VLIBCSzListFree(fields);
    });
    if (!lines || !fields) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (VLIBCFileReadLines(vexofs::kMountTable, &lines) != 0) {
        const int err = errno;
        VLIBC_ERR(VLIBC_E_OPEN);
        VLIBC_LOG(LOG_ERR, "Failed to open %s. (errno = %d)", vexofs::kMountTable, err);
        return -1;
    }

    // The disk's file system is the first mount of the disk or one of its partitions (sdq's is
    // never one of sdqa's).
    bool found = false;
    for (int i = 0; i < lines->nItem && !found; ++i) {
        VLIBCSzListRemoveAll(fields);
        const int n = VLIBCStrTok(lines->ppszItem[i], " \t", &fields);
        if (n < 0) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        int partition;
        found = n == kFieldCount && fields->ppszItem[kType] != vexofs::kUnionFsType &&
                vexovol::SourceOfDisk(fields->ppszItem[kSource], szDev, &partition);
    }
    if (!found) {
        return 0;
    }
    // The record shows the mount point cut to its field; the queries use it whole.
    const std::string mountPath = fields->ppszItem[kTarget];
    const std::string_view type = fields->ppszItem[kType];
    SetField(pInfo->szMountPath, mountPath);
    SetField(pInfo->szFSType, type == "fuseblk" ? "ntfs" : type);
    if (!FindShare(mountPath, pInfo)) {
        return -1;
    }
    if (strstr(fields->ppszItem[kOptions], "corrupt")) {
        pInfo->state = EXT_VOLUME_STATE_CORRUPT;
    }
    struct statfs st;
    if (statfs(mountPath.c_str(), &st) != 0) {  // path-ok: a mount point of the mount table
        pInfo->state = EXT_VOLUME_STATE_ERROR;
        return 0;
    }
    const uint64_t bsize = static_cast<uint64_t>(st.f_bsize);
    pInfo->ullTotalMiB = CeilMiB(bsize * static_cast<uint64_t>(st.f_blocks));
    pInfo->ullUsedMiB = pInfo->ullTotalMiB - CeilMiB(bsize * static_cast<uint64_t>(st.f_bavail));
    return 0;
}
VLIBC_CATCH_ALL(-1)
