// Turns the numeric destination kind of every LUN backup task into a word:
// "network", "internal" or "external".  The work is done on a copy in /tmp
// that is moved back at the end, so the task file changes in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updater_lib_internal.h"
#include "vexo/share.h"
#include "vexo/volume.h"
#include "vlibc/proc.h"
#include "vlibc/szlist.h"

UPDLIB_UNIT();

namespace {

constexpr char kCopy[] = "/tmp/lunbkptask.conf";

// The copy of the task file at the fixed name, made as a new file of this
// process with the task file's mode, so that no entry planted there is
// followed and no other user can replace it; then filled by cp.
bool CopyTaskFile(const char *szTaskFile) {
    struct stat st {};
    if (stat(szTaskFile, &st) != 0) {  // path-ok: root's own LUN backup task file
        return false;
    }
    vlibc::UniqueFd fd = vlibc::OpenFixedName(kCopy, O_WRONLY, vlibc::FixedName::kFresh);
    if (!fd || fchmod(fd.get(), st.st_mode & 07777) != 0) {
        return false;
    }
    fd.reset();
    return VLIBCExec("/bin/cp", szTaskFile, kCopy, nullptr) == 0;  // path-ok: onto the new file made just above
}

// The new word of a task whose destination is not the network, or nullptr
// when none can be given (the section stays as it is).
const char *LocalDestWord(const char *szSection) {
    char path[4095] = {};
    if (VLIBCFileGetSectionValue(kCopy, szSection, "full_path", path, sizeof(path)) != 0) {
        UPDLIB_LOG("failed to get path of section \"%s\"[0x%04X %s:%d]", szSection, VLIBC_ERR_ARGS);
        return nullptr;
    }
    char *slash = strchr(path, '/');
    if (!slash) {
        UPDLIB_LOG("unable to get share name");
        return nullptr;
    }
    *slash = '\0';
    VEXO_SHARE *share = nullptr;
    vlibc::ScopeExit freeShare([&share] { VEXOShareFree(share); });
    if (VEXOShareGet(path, &share) != 0) {
        UPDLIB_LOG("failed to get share, assume share is external device[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return "external";
    }
    VOLUME_PATH_INFO info{};
    if (VEXOVolumePathParse(share->szPath, &info) != 0) {
        UPDLIB_LOG("fail to parse volume infomation[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return nullptr;
    }
    if (info.kind & (VOLUME_TYPE_USB | VOLUME_TYPE_SATA)) {
        return "external";
    }
    if (info.kind & (VOLUME_TYPE_INTERNAL | VOLUME_TYPE_EBOX)) {
        return "internal";
    }
    return nullptr;
}

void ConvertLunSection(const char *szSection) {
    char type[1024] = {};
    if (VLIBCFileGetSectionValue(kCopy, szSection, "dest_type", type, sizeof(type)) != 0) {
        UPDLIB_LOG("failed to get the dest type of section \"%s\"[0x%04X %s:%d]", szSection, VLIBC_ERR_ARGS);
        return;
    }
    const char *word = nullptr;
    if (strcmp(type, "1") == 0) {
        word = "network";
    } else if (strcmp(type, "0") == 0) {
        word = LocalDestWord(szSection);
    } else {
        UPDLIB_LOG("illegal value for dest_type");
        return;
    }
    if (word && VLIBCFileSetSectionValue(kCopy, szSection, "dest_type", word, "\t%s=%s\n") < 0) {
        UPDLIB_LOG("failed to set dest loc type[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
}

}  // namespace

extern "C" int UpdateLunBkpDestType(void) try {
    const char *taskFile = updlib::kBackupLun.szFile;
    if (VLIBCFileExist(taskFile) != 1) {  // path-ok: root's own LUN backup task file
        return 0;
    }
    // cp and mv count as done only with exit status 0: a copy that was not
    // made is never moved over the task file.
    if (!CopyTaskFile(taskFile)) {
        UPDLIB_LOG("failed to copy LUN backup config file[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        unlink(kCopy);  // path-ok: a fixed name in /tmp itself: the entry there is removed, never what a link names
        return -1;
    }
    // path-ok: a fixed name in /tmp itself: the entry there is removed, never what a link names
    vlibc::ScopeExit dropCopy([] { unlink(kCopy); });
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    if (!list) {
        UPDLIB_LOG("Failed to VLIBCSzListAlloc, errno=0X%X", VLIBCErrGet());
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeList([&list] { VLIBCSzListFree(list); });
    if (VLIBCFileEnumSection(kCopy, &list) <= 0) {
        UPDLIB_LOG("failed to enum LUN backup task[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    for (int i = 0; i < list->nItem; ++i) {
        ConvertLunSection(VLIBCSzListGet(list, i));
    }
    // path-ok: this run's own copy back onto the task file (a rename)
    if (VLIBCExec("/bin/mv", kCopy, taskFile, nullptr) != 0) {
        UPDLIB_LOG("failed to move LUN backup config file back[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
