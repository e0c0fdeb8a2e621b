// The volume groups as the vgs tool reports them, with their physical and logical volumes.
#include "lvm_internal.h"
#include "vlibc/szlist.h"

// Lists the volume groups by running vgs once for all groups and twice more for each group it
// parses. ParseGroup must come first, because PvQuery and LvQuery name the group by its szName and
// LvQuery builds device paths from szPath. Finished records collect in a local list, which reaches
// the caller only when the whole enumeration succeeds.
VLIBC_UNIT("lvm_vg_sb_enum");

namespace {

// The line the enumeration stands for, as the logs show it.
constexpr char kEnumCmd[] =
    "/sbin/vgs --noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator '|' --unit b 2>/dev/null";

// The group's physical volumes: each line of the tool, after its two-blank indent.
// -1 when the tool cannot be run.
int PvQuery(LVM_VG_SB *sb, std::string *cmd) {
    // The line is built in the caller's string because VEXOLvmVgSbEnum logs it when no physical
    // volume was found.
    if (!vlibc::FormatFit(*cmd, vexolvm::kCmdBuf, "/sbin/vgs --noheading -o pv_name %s 2>/dev/null", sb->szName)) {
        return -1;
    }
    bool pushed = true;
    const bool ran = vexolvm::ForEachOutputLine({vexolvm::kVgs, "--noheading", "-o", "pv_name", sb->szName},
                                               [&](std::string_view line) {
                                                   const std::string pv(line.size() > 2 ? line.substr(2) : "");
                                                   // A failed push stops the reading and turns the
                                                   // result into -1; names pushed before it stay in the
                                                   // list.
                                                   pushed = VLIBCSzListPush(&sb->pPvList, pv.c_str()) >= 0;
                                                   return pushed;
                                               });
    return ran && pushed ? 0 : -1;
}

// The group's logical volumes, in the tool's order.  -1 when the tool cannot be
// run or a line lacks a field.
int LvQuery(LVM_VG_SB *sb) {
    std::string cmd;
    static const char kFmt[] =
        "/sbin/vgs --noheading %s -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator '|' 2>/dev/null";
    if (!vlibc::FormatFit(cmd, vexolvm::kCmdBuf, kFmt, sb->szName)) {
        return -1;
    }
    int rc = 0;
    const bool ran = vexolvm::ForEachOutputLine(
        {vexolvm::kVgs, "--noheading", sb->szName, "-o", "lv_name,lv_uuid,lv_size", "--units", "b", "--nosuffix",
         "--separator", "|"},
        [&](std::string_view line) {
            // Splitting at blanks too removes the indent. Empty fields vanish, so with three
            // columns asked for, a missing value shows as a count below 3 and not as a shifted
            // field.
            const std::vector<std::string> f = vexolvm::SplitAny(line, " |");
            if (f.size() < 3) {
                VLIBC_LOG(LOG_ERR, "Failed to get lv_name lv_uuid from '%s'", std::string(line).c_str());
                rc = -1;
                return false;
            }
            LVM_LV_INFO *lv = VEXOLvmLvInfoAlloc();
            if (!lv) {
                VLIBC_LOG(LOG_ERR, "Failed to alloc lv info for '%s'", std::string(line).c_str());
                rc = -1;
                return false;
            }
            vexolvm::SetField(lv->szName, f[0]);
            snprintf(lv->szDevPath, sizeof lv->szDevPath, "%s/%s", sb->szPath, lv->szName);
            vexolvm::SetField(lv->szUuid, f[1]);
            // --nosuffix leaves bare bytes, so 1073741824 is read whole.
            lv->ullSize = strtoull(f[2].c_str(), nullptr, 10);
            // The push refuses only null arguments, and neither is null here. From now on the
            // volume is freed with sb.
            VEXOLvmLvInfoListPush(&sb->pLvList, lv);
            return true;
        });
    return ran ? rc : -1;
}

// One vgs line: name|UUID|size|free|extent size, the sizes with a unit letter.
bool ParseGroup(std::string_view line, LVM_VG_SB *sb) {
    const std::vector<std::string> f = vexolvm::SplitAny(line, " |");
    if (f.size() < 5) {
        VLIBC_LOG(LOG_ERR, "Failed to get lv_name lv_uuid from '%s'", std::string(line).c_str());
        return false;
    }
    vexolvm::SetField(sb->szName, f[0]);
    snprintf(sb->szPath, sizeof sb->szPath, "/dev/%s", sb->szName);
    vexolvm::SetField(sb->szUuid, f[1]);
    // With --unit b the sizes end in a letter, as in 4194304B; strtoull stops there and gives
    // 4194304.
    sb->ullSize = strtoull(f[2].c_str(), nullptr, 10);
    sb->ullFree = strtoull(f[3].c_str(), nullptr, 10);
    sb->ullExtentSize = strtoull(f[4].c_str(), nullptr, 10);
    return true;
}

}  // namespace

extern "C" int VEXOLvmVgSbEnum(LVM_VG_SB_LIST **ppList) try {
    if (!ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Here the result is 0 and *ppList is left as it was, so the caller must set it beforehand.
    if (!VEXOLvmIsSupported()) {
        return 0;
    }
    LVM_VG_SB_LIST *list = nullptr;
    // The guard holds list by reference and frees whatever it points to at return, so each error
    // exit drops the groups gathered so far.
    vlibc::ScopeExit freeList([&] { VEXOLvmVgSbListFree(list); });
    int count = 0;
    int rc = 0;
    const bool ran = vexolvm::ForEachOutputLine(
        {vexolvm::kVgs, "--noheading", "-o", "vg_name,vg_uuid,vg_size,vg_free,vg_extent_size", "--separator", "|",
         "--unit", "b"},
        [&](std::string_view line) {
            LVM_VG_SB *sb = VEXOLvmVgSbAlloc();
            if (!sb) {
                VLIBC_LOG(LOG_ERR, "Failed to calloc for '%s', errno=%m", std::string(line).c_str());
                rc = -1;
                return false;
            }
            vlibc::ScopeExit freeSb([&] { VEXOLvmVgSbFree(sb); });
            // A line with too few fields is skipped and its record freed by freeSb, while a group
            // without physical volumes fails the whole call.
            if (!ParseGroup(line, sb)) {
                return true;
            }
            std::string cmd;
            PvQuery(sb, &cmd);  // a failure only logs: the empty list below ends the enumeration
            // The result is not used: a group whose volumes cannot all be read is still listed,
            // with those parsed before the failure.
            LvQuery(sb);
            if (sb->pPvList->nItem == 0) {
                VLIBC_LOG(LOG_ERR, "Failed to get pv by doing '%s'", cmd.c_str());
                rc = -1;
                return false;
            }
            ++count;
            auto *node = static_cast<LVM_VG_SB_LIST *>(calloc(1, sizeof(LVM_VG_SB_LIST)));
            if (!node) {
                VLIBC_LOG(LOG_DEBUG, "Failed to calloc, errno=%m");
                VLIBC_ERR(VLIBC_E_NOMEM);
                return true;  // counted, not listed
            }
            // The node owns sb from here; without the dismissal the list would hold a freed
            // record.
            freeSb.dismiss();
            node->pVgSb = sb;
            // Groups are linked at the front, so the list runs against the tool's order.
            node->pNext = list;
            list = node;
            return true;
        });
    if (!ran) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", kEnumCmd);
        return -1;
    }
    if (rc < 0) {
        return -1;
    }
    if (count > 0) {
        *ppList = list;
        // Ownership has passed to the caller, and a null list leaves the guard nothing to free.
        list = nullptr;
    }
    return count;
} VLIBC_CATCH_ALL(-1)
