// The physical volumes as the pvs tool reports them.
#include "lvm_internal.h"

// Runs pvs and turns its lines into records on the caller's list. Each line is parsed into a
// record on the stack, which the push copies into a node. The caller frees the list.
VLIBC_UNIT("lvm_pv_sb_enum");

extern "C" void VEXOLvmPvParseLine(const char *szLine, LVM_PV_SB *pPv) {
    if (!szLine || !pPv) {
        return;
    }
    memset(pPv, 0, sizeof *pPv);
    std::string_view line(szLine);
    line = line.substr(0, line.find('\n'));
    // Cuts the tool's two-blank indent. A line of two characters or fewer leaves the record
    // zeroed.
    line = line.size() > 2 ? line.substr(2) : std::string_view();
    std::string_view field[4];
    for (int i = 0; i < 4; ++i) {
        const size_t bar = line.find('|');
        field[i] = line.substr(0, bar);
        if (bar == std::string_view::npos) {
            break;
        }
        line.remove_prefix(bar + 1);
    }
    vexolvm::SetField(pPv->szPvPath, field[0]);
    // Only vg names get a path: vg1 becomes /dev/vg1, while a device in no group or in one called
    // data keeps an empty szVgPath.
    if (field[1].substr(0, 2) == "vg") {
        snprintf(pPv->szVgPath, sizeof pPv->szVgPath, "/dev/%.*s", int(field[1].size()), field[1].data());
    }
    vexolvm::SetField(pPv->szVgUuid, field[2]);
    pPv->pvCount = atoi(std::string(field[3]).c_str());
}

extern "C" int VEXOLvmPvSbEnum(LVM_PV_SB_LIST **ppList) try {
    if (!ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int count = 0;
    bool ok = true;
    const bool ran = vexolvm::ForEachOutputLine(
        {vexolvm::kPvs, "--noheading", "-o", "pv_name,vg_name,vg_uuid,pv_count", "--separator", "|"},
        [&](std::string_view line) {
            LVM_PV_SB pv;
            VEXOLvmPvParseLine(std::string(line).c_str(), &pv);
            if (VEXOLvmPvSbListPush(ppList, &pv) != 0) {
                ok = false;
                return false;
            }
            ++count;
            return true;
        });
    if (!ran) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'",
                  "/sbin/pvs --noheading -o pv_name,vg_name,vg_uuid,pv_count --separator \"|\" 2>/dev/null");
        return -1;
    }
    if (!ok) {
        // This also frees nodes the list held on entry. The pointer must then be null, because
        // VEXOLvmPvRemoveAll's pass frees its list after a failure too.
        VEXOLvmPvSbListFree(*ppList);
        *ppList = nullptr;
        return -1;
    }
    return count;
} VLIBC_CATCH_ALL(-1)
