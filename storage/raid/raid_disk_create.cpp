// One member of an array from its sysfs folder.
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds one member node from the sysfs folder of an array member: the device path from the
// folder's name, the status and the position from its attribute files. MemberFile forms the file
// names; Status and Slot read the first lines and record an error when that fails. The node is
// handed out only when all parts succeeded, so on failure the caller's pointer is untouched.
VLIBC_UNIT("raid_disk_create");

namespace {

constexpr size_t kNameMax = 31;

// A file of the member folder dir, named by format ("%s/state").
std::string MemberFile(const char *format, const std::string &dir) {
    // The "%s" in format leaves two spare characters, one of which takes the NUL: "%s/state"
    // counts 8, while the text adds 6 to dir.
    std::string path(dir.size() + strlen(format), '\0');
    snprintf(path.data(), path.size(), format, dir.c_str());
    // Cuts the unused NULs off the end, so that the string's size matches its text.
    path.resize(strlen(path.c_str()));
    return path;
}

// The first line of a member attribute; logs and records a failure.
bool MemberLine(const std::string &path, char *buf, int cb) {
    switch (vexoraid::FirstLine(path.c_str(), buf, cb)) {
    case vexoraid::Line::kOk:
        return true;
    case vexoraid::Line::kOpenFailed:
        VLIBC_LOG(LOG_DEBUG, "Failed to fopen %s, errno=%m", path.c_str());
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    case vexoraid::Line::kNoLine:
        break;
    }
    VLIBC_LOG(LOG_DEBUG, "Failed to fgets %s, errno=%m", path.c_str());
    VLIBC_ERR(VLIBC_E_READ);
    return false;
}

// The member status from its state text (and, for a spare, its slot).
bool Status(const std::string &dir, int *status) {
    char state[32];
    if (!MemberLine(MemberFile("%s/state", dir), state, sizeof state)) {
        return false;
    }
    // The order decides when the text holds several words: "faulty" wins over "error", and both
    // win over "spare". Text that matches none of the tests counts as in sync.
    if (strstr(state, "faulty")) {
        *status = RAID_DISK_FAULTY;
    } else if (strstr(state, "error")) {
        *status = RAID_DISK_ERROR;
    } else if (strstr(state, "spare") && !strstr(state, "in_sync")) {
        // A spare whose slot reads "none" has no place in the array; one with a number already
        // holds a position and gets a status of its own.
        char slot[32];
        if (!MemberLine(MemberFile("%s/slot", dir), slot, sizeof slot)) {
            return false;
        }
        *status = strstr(slot, "none") ? RAID_DISK_SPARE : RAID_DISK_SPARE_SLOT;
    } else {
        *status = RAID_DISK_IN_SYNC;
    }
    return true;
}

// The member's position in the array, -1 for none.
bool Slot(const std::string &dir, int *slot) {
    const std::string path = MemberFile("%s/slot", dir);
    char text[64];
    switch (vexoraid::FirstLine(path.c_str(), text, sizeof text)) {
    case vexoraid::Line::kOk:
        break;
    case vexoraid::Line::kOpenFailed:
        VLIBC_LOG(LOG_ERR, "failed to fopen %s, errno=%m", path.c_str());
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    case vexoraid::Line::kNoLine:
        VLIBC_LOG(LOG_ERR, "Failed get disk slot, errno=%m");
        VLIBC_ERR(VLIBC_E_READ);
        return false;
    }
    // The line end must go before the exact comparison: "none\n" becomes -1 and "3\n" becomes 3.
    text[strcspn(text, "\n")] = '\0';
    *slot = strcmp(text, "none") == 0 ? -1 : atoi(text);
    return true;
}

}  // namespace

extern "C" int VEXORaidDiskCreate(const char *szDir, RAID_DISK_LIST **ppNode) try {
    if (!szDir || !ppNode) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Zeroed memory leaves pNext null, so the finished node is already a list of one.
    auto *node = static_cast<RAID_DISK_LIST *>(calloc(1, sizeof(RAID_DISK_LIST)));
    if (!node) {
        VLIBC_LOG(LOG_DEBUG, "Failed to calloc, errno=%m");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeNode([&] { free(node); });
    const char *name = strstr(szDir, "dev-");
    if (!name) {
        VLIBC_LOG(LOG_DEBUG, "Failed to strstr %s, errno=%m", szDir);
        VLIBC_ERR(VEXO_RAID_E_MEMBER);
        VLIBC_LOG(LOG_DEBUG, "Failed to get path from %s ,errno=0X%X", szDir, VLIBCErrGet());
        return -1;
    }
    // Steps over "dev-": a folder ending in "dev-sda3" gives "/dev/sda3".
    name += 4;
    snprintf(node->szDevPath, sizeof node->szDevPath, "/dev/%.*s", int(strnlen(name, kNameMax)), name);
    const std::string dir(szDir);
    if (!Status(dir, &node->status)) {
        VLIBC_LOG(LOG_DEBUG, "Failed to get status from %s, errno=0X%X", szDir, VLIBCErrGet());
        return -1;
    }
    if (!Slot(dir, &node->slot)) {
        VLIBC_LOG(LOG_DEBUG, "Failed to get slot of %s, errno=0X%X", szDir, VLIBCErrGet());
        return -1;
    }
    // From here the node belongs to the caller, who can release it with VEXORaidDiskListFree.
    freeNode.dismiss();
    *ppNode = node;
    return 0;
} VLIBC_CATCH_ALL(-1)
