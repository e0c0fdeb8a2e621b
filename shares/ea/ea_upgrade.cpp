// Converting the old forms of a file's metadata to the current streams, the
// first time the stream is asked for.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ea_copy_internal.h"
#include "platform/dosattr.h"
#include "vexo/ea.h"
#include "vexo/eas.h"
#include "vlibc/proc.h"
#include "vlibc/xstat.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_upgrade");

namespace {

constexpr uint32_t kAdEntryFinder = 9;
constexpr uint32_t kAdEntryAfp = 14;
constexpr uint16_t kAfpHidden = 0x0001;
constexpr uint16_t kAfpReadOnly = 0x0020;
constexpr uint16_t kFinderFlagInvisible = 0x4000;

bool NameExists(const std::string &path) {
    struct stat st {};
    // path-ok: lstat: decides only whether a name is taken; every act goes from holders without links
    return lstat(path.c_str(), &st) == 0;
}

bool Later(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}
bool IsZero(const struct timespec &t) { return t.tv_sec == 0 && t.tv_nsec == 0; }

// An entry of the old per-file folder that holds one extended attribute.
bool IsAttributeFile(const char *szName) {
    return strncmp(szName, "VEXO", 4) != 0 && !strchr(szName, ':');
}

// Opens an old metadata file of szOwner for reading: users can make entries in these folders,
// so no link at its name or on the way to it below the share's folder is followed, a FIFO
// never blocks the open, and only a regular file is taken (errno EINVAL otherwise).
vlibc::UniqueFd OpenOldFile(const char *szPath, const char *szOwner, struct stat *pSt) {
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(szPath, &name, szOwner);
    if (!holder) {
        return {};
    }
    // path-ok: a name in the folder opened without links, no link, no FIFO, checked below
    vlibc::UniqueFd fd(openat(holder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return fd;
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    if (fstat(fd.get(), pSt) != 0 || flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {};
    }
    if (!S_ISREG(pSt->st_mode)) {
        errno = EINVAL;
        return {};
    }
    return fd;
}

// Moves one metadata file of szPath to another name: both folders are reached without a link
// below the folder of szPath (the share's users can plant one at "@eaDir"), so nothing is
// moved out of or into a folder elsewhere.  0, or -1 with errno.
int RenameMeta(const char *szOld, const char *szNew, const char *szPath) {
    const size_t oldAt = vlibc::FolderLength(szOld);
    const size_t newAt = vlibc::FolderLength(szNew);
    const std::string oldFolder(szOld, oldAt);
    const std::string newFolder(szNew, newAt);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const vlibc::UniqueFd from(
        vlibc::OpenNoLinksBelow(oldFolder.c_str(), vexoea::HolderLength(oldFolder.c_str(), szPath), flags));
    const vlibc::UniqueFd to(
        vlibc::OpenNoLinksBelow(newFolder.c_str(), vexoea::HolderLength(newFolder.c_str(), szPath), flags));
    if (!from || !to) {
        return -1;
    }
    return renameat(from.get(), szOld + oldAt + 1, to.get(), szNew + newAt + 1);
}

// Removes the old per-file folder of szPath when it is empty now.
int RemoveOldFolder(const char *szDir, const char *szPath, int rc) {
    if (vexoea::RmdirNoLinks(szDir, szPath) != 0 && errno != ENOTEMPTY && errno != ENOENT) {
        VLIBC_ERR(VEXO_E_EA_REMOVE);
        return -1;
    }
    return rc;
}

// One attribute file into the open stream; it goes once it is stored.
void ConvertAttributeFile(const char *szPath, const char *szName, VEXO_EAS *pEas) {
    char attrPath[VEXO_EA_PATH_MAX];
    if (EAPath(VEXO_EA_LAYOUT_FOLDER, szPath, szName, attrPath, sizeof attrPath) != 0) {
        VLIBC_LOG(LOG_ERR, "cannot EAPath[%s][%s] VexoErr=" VLIBC_ERR_FMT, szPath, szName, VLIBC_ERR_ARGS);
        return;
    }
    struct stat st {};
    vlibc::UniqueFd fd = OpenOldFile(attrPath, szPath, &st);
    if (!fd) {
        VLIBC_ERR(errno == ENOENT ? VLIBC_E_CHILD : VLIBC_E_OPEN);
        return;
    }
    std::vector<char> value;
    try {
        value.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc &) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return;
    }
    if (vlibc::ReadFull(fd.get(), value.data(), value.size()) != static_cast<ssize_t>(value.size())) {
        VLIBC_ERR(VLIBC_E_READ);
        return;
    }
    if (VEXOEASWrite(pEas, szName, value.data(), static_cast<int>(value.size()), 0, VEXO_EAS_REPLACE) < 0) {
        VLIBC_LOG(LOG_ERR, "VEXOEASWrite error, VexoErr=" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return;
    }
    vexoea::UnlinkNoLinks(attrPath, szPath);
}

int UpgradeAttrStream(const char *szPath) {
    char newPath[VEXO_EA_PATH_MAX];
    char oldDir[VEXO_EA_PATH_MAX];
    if (EAPath(VEXO_EA_LAYOUT_FLAT, szPath, VEXO_EA_STREAM_ATTR, newPath, sizeof newPath) != 0 ||
        EADirPath(VEXO_EA_LAYOUT_FOLDER, szPath, oldDir, sizeof oldDir) != 0) {
        return -1;
    }
    if (NameExists(newPath)) {
        return 1;
    }
    // The newest access among the attribute files.
    // Neither "@eaDir" nor the old folder in it is reached through a link, and the scan stays
    // in the folder it opened; only regular files count (the conversion takes no other).
    std::unique_ptr<DIR, int (*)(DIR *)> dir(
        vlibc::OpenDirNoLinksBelow(oldDir, vexoea::HolderLength(oldDir, szPath)), closedir);
    struct timespec folderTime {};
    if (dir) {
        // path-ok: the working folder, to return to
        vlibc::UniqueFd cwd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fchdir(dirfd(dir.get())) == 0) {
            while (const char *szName = EADirNextName(dir.get())) {
                struct stat st {};
                if (IsAttributeFile(szName) && fstatat(dirfd(dir.get()), szName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode) && Later(st.st_atim, folderTime)) {
                    folderTime = st.st_atim;
                }
            }
            if (cwd) {
                (void)!fchdir(cwd.get());
            }
        }
    }
    char adPath[VEXO_EA_PATH_MAX];
    if (EAAdPath(szPath, adPath, sizeof adPath) != 0) {
        return RemoveOldFolder(oldDir, szPath, VLIBCErrGet() == VEXO_E_EA_TOO_LONG ? 0 : -1);
    }
    // The status is taken before the check reads the file, so that reading
    // it does not make it look newer.
    struct timespec adTime {};
    struct stat adSt {};
    // path-ok: a time that only orders the two layouts; the companion is read and moved without links
    if (stat(adPath, &adSt) == 0 && EACheckAdFile(adPath) == 0) {
        adTime = adSt.st_atim;
    }
    if (IsZero(folderTime) && IsZero(adTime)) {
        return RemoveOldFolder(oldDir, szPath, 2);
    }
    if (!Later(folderTime, adTime)) {
        // The companion is as new as the attribute files: it becomes the stream.
        char eaDir[VEXO_EA_PATH_MAX];
        if (EADirPath(VEXO_EA_LAYOUT_FLAT, szPath, eaDir, sizeof eaDir) != 0 || EAMkdir(0, eaDir) != 0) {
            return RemoveOldFolder(oldDir, szPath, -1);
        }
        if (RenameMeta(adPath, newPath, szPath) != 0) {
            VLIBC_ERR(VLIBC_E_RENAME);
            return RemoveOldFolder(oldDir, szPath, -1);
        }
        return RemoveOldFolder(oldDir, szPath, 0);
    }
    vlibc::UniqueFd fd(vexoea::OpenMeta(newPath, szPath, O_RDWR | O_CREAT | O_CLOEXEC));
    if (!fd) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return RemoveOldFolder(oldDir, szPath, -1);
    }
    VEXO_EAS *pEas = VEXOEASOpen(fd.get(), VEXO_EAS_LOCK_WRITE);
    if (!pEas) {
        return RemoveOldFolder(oldDir, szPath, -1);
    }
    rewinddir(dir.get());
    while (const char *szEntry = EADirNextName(dir.get())) {
        if (IsAttributeFile(szEntry)) {
            const std::string name(szEntry);  // the next call overwrites the buffer
            ConvertAttributeFile(szPath, name.c_str(), pEas);
        }
    }
    VEXOEASClose(pEas);
    fd.reset();
    dir.reset();
    return RemoveOldFolder(oldDir, szPath, 0);
}

// The hidden and read-only state that the old resource stream recorded, given
// to the file itself.  Failures are recorded and end this step only.
void CarryDosAttributes(const char *szPath, const char *szStream) {
    struct stat streamSt {};
    vlibc::UniqueFd fd = OpenOldFile(szStream, szPath, &streamSt);
    if (!fd) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return;
    }
    unsigned char head[26];
    if (pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
        VLIBC_ERR(VLIBC_E_READ);
        return;
    }
    auto be32 = [](const unsigned char *p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    if (be32(head + 4) != VEXO_EAS_VERSION) {
        VLIBC_ERR(VEXO_E_EA_FORMAT);
        return;
    }
    const unsigned count = unsigned(head[24]) << 8 | head[25];
    int64_t finderPos = -1;
    int64_t afpPos = -1;
    for (unsigned i = 0; i < count; ++i) {
        unsigned char desc[12];
        if (pread(fd.get(), desc, sizeof desc, static_cast<off_t>(26 + 12 * i)) != static_cast<ssize_t>(sizeof desc)) {
            VLIBC_ERR(VLIBC_E_READ);
            return;
        }
        if (be32(desc) == kAdEntryFinder) {
            finderPos = int64_t(be32(desc + 4)) + 8;
        } else if (be32(desc) == kAdEntryAfp) {
            afpPos = int64_t(be32(desc + 4)) + 2;
        }
    }
    if (finderPos < 0 && afpPos < 0) {
        VLIBC_ERR(VEXO_E_EA_FORMAT);
        return;
    }
    bool hidden = false;
    bool readOnly = false;
    unsigned char word[2];
    if (afpPos >= 0) {
        if (pread(fd.get(), word, sizeof word, afpPos) != static_cast<ssize_t>(sizeof word)) {
            VLIBC_ERR(VLIBC_E_READ);
            return;
        }
        const uint16_t afp = static_cast<uint16_t>(word[0] << 8 | word[1]);
        hidden = afp & kAfpHidden;
        readOnly = afp & kAfpReadOnly;
    }
    if (finderPos >= 0) {
        if (pread(fd.get(), word, sizeof word, finderPos) != static_cast<ssize_t>(sizeof word)) {
            VLIBC_ERR(VLIBC_E_READ);
            return;
        }
        if ((word[0] << 8 | word[1]) & kFinderFlagInvisible) {
            hidden = true;
        }
    }
    // The file itself is reached from its folder, opened without a link below the share's
    // folder, and its mode changed through its own descriptor.
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(szPath, &name);
    // path-ok: a name in the folder opened without links, no link, no FIFO
    const vlibc::UniqueFd self(holder ? openat(holder.get(), name.c_str(),
                                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                                      : -1);
    VEXOSTAT st {};
    if (self && VLIBCFileFStat(self.get(), VEXOST_BASIC | VEXOST_EXTRA, &st) == 0 &&
        (S_ISREG(st.st.st_mode) || S_ISDIR(st.st.st_mode))) {
        if (!(st.st.st_mode & 0222)) {
            readOnly = true;
        }
        if (st.attr[VEXOST_ATTR_DOS] & VEXOST_DOS_HIDDEN) {
            hidden = true;
        }
        const mode_t mode = st.st.st_mode & 07777;
        fchmod(self.get(), readOnly ? mode & ~mode_t(0222) : mode | 0222);
    }
    // The kernel's call by path would follow a link at the name: the very file opened above is
    // changed instead.
    if (!self || platform::DosAttrFcntl(self.get(), hidden ? platform::kDosHiddenSet : platform::kDosHiddenClear) != 0) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
    }
}

int UpgradeResource(const char *szPath) {
    char oldPath[VEXO_EA_PATH_MAX];
    char newPath[VEXO_EA_PATH_MAX];
    char oldDir[VEXO_EA_PATH_MAX];
    if (EAPath(VEXO_EA_LAYOUT_FOLDER, szPath, VEXO_EA_STREAM_OLD_RESOURCE, oldPath, sizeof oldPath) != 0 ||
        EAPath(VEXO_EA_LAYOUT_FLAT, szPath, VEXO_EA_STREAM_RESOURCE, newPath, sizeof newPath) != 0 ||
        EADirPath(VEXO_EA_LAYOUT_FOLDER, szPath, oldDir, sizeof oldDir) != 0) {
        return -1;
    }
    if (NameExists(newPath)) {
        return 1;
    }
    if (!NameExists(oldPath)) {
        return 2;
    }
    if (RenameMeta(oldPath, newPath, szPath) != 0) {
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    CarryDosAttributes(szPath, newPath);
    return RemoveOldFolder(oldDir, szPath, 0);
}

int UpgradeOther(const char *szPath, const char *szStream) {
    if (strncmp(szStream, "VEXO", 4) != 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char oldPath[VEXO_EA_PATH_MAX];
    if (EAPath(VEXO_EA_LAYOUT_FOLDER, szPath, szStream, oldPath, sizeof oldPath) != 0) {
        return -1;
    }
    std::string newPath(oldPath);
    const size_t colon = newPath.rfind(':');
    if (colon != std::string::npos) {
        newPath[colon] = '@';
    }
    if (NameExists(newPath)) {
        return 1;
    }
    if (!NameExists(oldPath)) {
        return 2;
    }
    // Moved within "@eaDir" (one file system) by rename, never through a link planted there; as
    // with a move by a program, only the existence checks above decide the result.
    (void)RenameMeta(oldPath, newPath.c_str(), szPath);
    return 0;
}

}  // namespace

extern "C" int EAUpgrade(const char *szPath, const char *szStream) try {
    if (!szPath || !szStream) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (strcmp(szStream, VEXO_EA_STREAM_ATTR) == 0) {
        return UpgradeAttrStream(szPath);
    }
    if (strcmp(szStream, VEXO_EA_STREAM_RESOURCE) == 0) {
        return UpgradeResource(szPath);
    }
    return UpgradeOther(szPath, szStream);
} VLIBC_CATCH_ALL(-1)
