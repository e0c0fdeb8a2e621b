// The attributes of a copied file in the form its destination volume keeps:
// stream files on ext and CIFS, the companion on FAT and NTFS, the file
// system's own attributes on HFS+.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "copy_internal.h"
#include "ea_copy_internal.h"
#include "eas_internal.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/eas.h"
#include "vexo/fs.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_copy_by_fs_type");

namespace {

constexpr char kFinderInfo[] = "com.apple.FinderInfo";
constexpr char kResourceFork[] = "com.apple.ResourceFork";
constexpr size_t kFsHeadSize = 26;
constexpr size_t kFsDescSize = 12;
constexpr unsigned kHfsEntries = 9;
constexpr size_t kFinderSize = 32;

using vexocopy::IsExt;
using vexocopy::IsFatOrNtfs;

int Fail(int code) {
    if (code) {
        VLIBC_ERR(code);
    }
    return -1;
}

void LogFailedCopy(const char *szSrc, const char *szDst) {
    VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Failed to cp [%s]->[%s]. %m", VLIBC_ERR_ARGS, szSrc, szDst);
}

// Case a: both stream files as they are.
int StreamsToStreams(const char *szSrc, const char *szDst, int bMove) {
    int rc = 0;
    for (const char *szStream : {VEXO_EA_STREAM_RESOURCE, VEXO_EA_STREAM_ATTR}) {
        if (EACopyStreamFile(szSrc, szDst, szStream, bMove) != 0) {
            LogFailedCopy(szSrc, szDst);
            rc = -1;
        }
    }
    return rc;
}

// Case b, first half: the attribute stream's attributes set on the file.
int AttrStreamToXattrs(const char *szSrc, const char *szDst, int bMove) {
    vlibc::UniqueFd fd(EAOpen(VEXO_EA_LAYOUT_FLAT, szSrc, VEXO_EA_STREAM_ATTR, O_RDONLY));
    if (!fd) {
        return errno == ENOENT ? 0 : Fail(VLIBC_E_OPEN);
    }
    VEXO_EAS *pEas = VEXOEASOpen(fd.get(), VEXO_EAS_LOCK_READ);
    if (!pEas) {
        return -1;
    }
    int failures = 0;
    std::vector<char> value;
    for (int i = 0; i < pEas->header.attrCount; ++i) {
        const VEXO_EAS_ENTRY &e = pEas->pEntries[i];
        try {
            value.resize(e.length);
        } catch (const std::bad_alloc &) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            ++failures;
            continue;
        }
        if (EASPReadFull(fd.get(), value.data(), e.length, e.offset) != static_cast<ssize_t>(e.length)) {
            VLIBC_ERR(VLIBC_E_READ);
            ++failures;
        } else if (EAXattrSet(szDst, e.szName, value.data(), static_cast<int>(e.length), 0) != 0) {
            VLIBC_ERR(VLIBC_E_WRITE);
            ++failures;
        }
    }
    VEXOEASClose(pEas);
    if (bMove && failures == 0) {
        char path[VEXO_EA_PATH_MAX];
        if (EAPath(VEXO_EA_LAYOUT_FLAT, szSrc, VEXO_EA_STREAM_ATTR, path, sizeof path) == 0) {
            vexoea::UnlinkNoLinks(path, szSrc);
        }
    }
    return failures ? -failures : 0;
}

// Case b, second half: the fork and the Finder information of a resource
// stream that has at least the nine entries of an HFS+ AppleDouble file.
int ResourceToXattrs(const char *szSrc, const char *szDst, int bMove) {
    vlibc::UniqueFd fd(EAOpen(VEXO_EA_LAYOUT_FLAT, szSrc, VEXO_EA_STREAM_RESOURCE, O_RDONLY));
    if (!fd) {
        return errno == ENOENT ? 0 : Fail(VLIBC_E_OPEN);
    }
    unsigned char head[kFsHeadSize];
    if (EASPReadFull(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        EASLoad32(head + 4) != VEXO_EAS_VERSION || EASLoad16(head + 24) < kHfsEntries) {
        return Fail(VLIBC_E_READ);
    }
    unsigned char descs[kHfsEntries * kFsDescSize];
    if (EASPReadFull(fd.get(), descs, sizeof descs, kFsHeadSize) != static_cast<ssize_t>(sizeof descs)) {
        return Fail(VLIBC_E_READ);
    }
    uint32_t forkAt = 0;
    uint32_t forkLength = 0;
    uint32_t finderAt = 0;
    for (unsigned i = 0; i < kHfsEntries; ++i) {
        VEXO_EAS_DESC d {};
        EASEntryToHost(descs + i * kFsDescSize, &d);
        if (d.id == VEXO_EAS_ID_RFORK) {
            forkAt = d.offset;
            forkLength = d.length;
        } else if (d.id == VEXO_EAS_ID_FINDER) {
            finderAt = d.offset;
        }
    }
    if (forkAt == 0 || finderAt == 0) {
        return Fail(VLIBC_E_CHILD);
    }
    std::vector<char> value;
    if (forkLength > 0) {
        try {
            value.resize(forkLength);
        } catch (const std::bad_alloc &) {
            return Fail(VLIBC_E_BUFFER);
        }
        if (EASPReadFull(fd.get(), value.data(), forkLength, forkAt) != static_cast<ssize_t>(forkLength)) {
            return Fail(VLIBC_E_READ);
        }
        if (EAXattrSet(szDst, kResourceFork, value.data(), static_cast<int>(forkLength), 0) != 0) {
            return Fail(VLIBC_E_WRITE);
        }
    }
    char finder[kFinderSize];
    if (EASPReadFull(fd.get(), finder, sizeof finder, finderAt) != static_cast<ssize_t>(sizeof finder)) {
        return Fail(VLIBC_E_READ);
    }
    if (EAXattrSet(szDst, kFinderInfo, finder, sizeof finder, 0) != 0) {
        return Fail(VLIBC_E_WRITE);
    }
    if (bMove) {
        char path[VEXO_EA_PATH_MAX];
        if (EAPath(VEXO_EA_LAYOUT_FLAT, szSrc, VEXO_EA_STREAM_RESOURCE, path, sizeof path) == 0) {
            vexoea::UnlinkNoLinks(path, szSrc);
        }
    }
    return 0;
}

// Case c: the attribute stream's attributes into the destination's companion.
int AttrStreamToCompanion(const char *szSrc, const char *szDst) {
    vlibc::UniqueFd fd(EAOpen(VEXO_EA_LAYOUT_FLAT, szSrc, VEXO_EA_STREAM_ATTR, O_RDONLY));
    if (!fd) {
        return errno == ENOENT ? 0 : Fail(VLIBC_E_OPEN);
    }
    const int count = VEXOEASAttrCount(fd.get());
    if (count <= 0) {
        return count;
    }
    char plain[VEXO_EA_PATH_MAX];
    if (EAAdPath(szDst, plain, sizeof plain) != 0) {
        return Fail(errno == ENOENT ? 0 : VLIBC_E_OPEN);
    }
    char ad[VEXO_EA_PATH_MAX];
    const int which = vexoea::CopyCompanionPath(szDst, plain, ad, sizeof ad);
    if (which != 0) {
        return which < 0 ? -1 : 0;  // another file's companion is left alone
    }
    // No link at the companion's name or on the way to it below the share's folder is followed.
    vlibc::UniqueFd adFd(vexoea::OpenMeta(ad, szDst, O_RDWR | O_CLOEXEC));
    if (!adFd && errno == ENOENT) {
        adFd.reset(vexoea::OpenMeta(ad, szDst, O_RDWR | O_CREAT | O_CLOEXEC, 0777));
    }
    struct stat st {};
    if (!adFd || fstat(adFd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Fail(VLIBC_E_OPEN);
    }
    return VEXOEASWriteToFd(fd.get(), adFd.get()) < 0 ? -1 : 0;
}

// Case d: every attribute set on the destination as it is.
int XattrsToXattrs(const char *szSrc, const char *szDst) {
    // Both files are opened once, without a link on the way below their shares' folders: every
    // attribute read is the source's and every one set is the destination's.
    const vlibc::UniqueFd src = vexoea::OpenSelf(szSrc);
    const vlibc::UniqueFd dst = src ? vexoea::OpenSelf(szDst) : vlibc::UniqueFd();
    if (!dst) {
        return -1;
    }
    VLIBC_SZLIST *pNames = VLIBCSzListAlloc(1024);
    if (!pNames || vexoea::XattrEnumAt(src.get(), &pNames) != 0) {
        VLIBCSzListFree(pNames);
        return -1;
    }
    std::unique_ptr<VLIBC_SZLIST, void (*)(VLIBC_SZLIST *)> names(pNames, VLIBCSzListFree);
    int failures = 0;
    std::vector<char> value;
    for (int i = 0; i < names->nItem; ++i) {
        const char *szName = VLIBCSzListGet(names.get(), i);
        if (vexoea::XattrValueGet(src.get(), szSrc, szName, &value) != 0) {
            ++failures;
            continue;
        }
        if (vexoea::XattrSetAt(dst.get(), szDst, szName, value.data(), static_cast<int>(value.size()), 0) != 0) {
            VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Fail to set EA(%s, %s). %m", VLIBC_ERR_ARGS, szDst, szName);
            ++failures;
        }
    }
    sync();
    return failures ? -failures : 0;
}

// Case f: the companion's attributes into the destination's attribute stream.
int CompanionToAttrStream(const char *szSrc, const char *szDst) {
    char ad[VEXO_EA_PATH_MAX];
    if (EAAdPath(szSrc, ad, sizeof ad) != 0) {
        return Fail(VLIBC_E_OPEN);
    }
    // No link at the companion's name is followed, nor a FIFO waited on.
    vlibc::UniqueFd adFd(vexoea::OpenMeta(ad, szSrc, O_RDONLY | O_CLOEXEC));
    if (!adFd) {
        return errno == ENOENT ? 0 : Fail(VLIBC_E_OPEN);
    }
    const int count = VEXOEASAttrCount(adFd.get());
    if (count <= 0) {
        return count;
    }
    vlibc::UniqueFd fd(EAOpen(VEXO_EA_LAYOUT_FLAT, szDst, VEXO_EA_STREAM_ATTR, O_RDWR | O_CREAT | O_NOFOLLOW));
    if (!fd) {
        return Fail(errno == ENOENT ? 0 : VLIBC_E_OPEN);
    }
    return VEXOEASWriteToFd(adFd.get(), fd.get()) < 0 ? -1 : 0;
}

}  // namespace

namespace vexoea {

int CopyCompanionPath(const char *szDst, const char *szAd, char *szOut, int cbOut) {
    if (CopyStrReplaceFatReservedChar(szAd, szOut, cbOut) != 0) {
        return -1;
    }
    if (strcmp(szAd, szOut) == 0) {
        return 0;  // the name holds nothing FAT cannot keep: it is szDst's own
    }
    const char *slash = strrchr(szOut, '/');
    const std::string owner =
        slash ? std::string(szOut, static_cast<size_t>(slash + 1 - szOut)) + (slash + 3) : std::string(szOut + 2);
    struct stat ownerSt {};
    struct stat dstSt {};
    // path-ok: lstat: an identity check only (same file skips); the copy opens without links
    if (lstat(owner.c_str(), &ownerSt) != 0) {
        return 0;
    }
    // path-ok: lstat: an identity check only (same file skips); the copy opens without links
    if (lstat(szDst, &dstSt) == 0 && dstSt.st_dev == ownerSt.st_dev && dstSt.st_ino == ownerSt.st_ino) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "companion %s belongs to %s, not to %s", szOut, owner.c_str(), szDst);
    return 1;
}

}  // namespace vexoea

extern "C" int EACopyByFSType(const char *szSrc, const char *szDst, int bMove, int srcKind, int dstKind) try {
    if (!szSrc || !szDst) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (IsExt(srcKind)) {
        if (EAUpgrade(szSrc, VEXO_EA_STREAM_RESOURCE) < 0) {
            VLIBC_LOG(LOG_ERR, "Fail to upgrde VexoResource of %s.[0x%04X %s:%d]", szSrc, VLIBC_ERR_ARGS);
        }
        if (EAUpgrade(szSrc, VEXO_EA_STREAM_ATTR) < 0) {
            VLIBC_LOG(LOG_ERR, "Fail to upgrde eastream of %s.[0x%04X %s:%d]", szSrc, VLIBC_ERR_ARGS);
        }
    }
    if ((IsExt(srcKind) && IsExt(dstKind)) || srcKind == FS_TYPE_CIFS || dstKind == FS_TYPE_CIFS) {
        return StreamsToStreams(szSrc, szDst, bMove);
    }
    int rc = 0;
    if (IsExt(srcKind) && dstKind == FS_TYPE_HFSPLUS) {
        rc = AttrStreamToXattrs(szSrc, szDst, bMove);
        if (ResourceToXattrs(szSrc, szDst, bMove) != 0) {
            rc = -1;
        }
    } else if (IsExt(srcKind) && IsFatOrNtfs(dstKind)) {
        rc = AttrStreamToCompanion(szSrc, szDst);
    } else if (srcKind == FS_TYPE_HFSPLUS && dstKind == FS_TYPE_HFSPLUS) {
        return XattrsToXattrs(szSrc, szDst);
    } else if (srcKind == FS_TYPE_HFSPLUS && IsExt(dstKind)) {
        rc = EACopyXattrToStream(szSrc, szDst);
    } else if (IsFatOrNtfs(srcKind) && IsExt(dstKind)) {
        rc = CompanionToAttrStream(szSrc, szDst);
    }
    if (rc < 0) {
        LogFailedCopy(szSrc, szDst);
    }
    return rc;
}
VLIBC_CATCH_ALL(-1)
