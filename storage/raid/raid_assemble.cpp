// Assembling md arrays: from explicit members, or from a record.
#include <string>
#include <vector>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/err.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Starts md arrays with "mdadm -A", either from a caller's parameters or from an array record,
// which is first turned into the same parameters. The command is built twice side by side: as
// words to spawn, and as one text line that is logged and measured. The result of the spawn is not
// looked at, so 0 does not tell that the array is running.
VLIBC_UNIT("raid_assemble");

extern "C" int VEXORaidAssemble(const RAID_ASSEMBLE_PARAM *pParam) try {
    if (!pParam || !pParam->szMdPath || !pParam->pDevices || pParam->pDevices->nItem < 1) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const RAID_ASSEMBLE_PARAM &p = *pParam;
    std::string uuid;
    if (p.szUuid && !vlibc::FormatFit(uuid, 128, "-u %s", p.szUuid)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::vector<std::string> words = {vexoraid::kMdadm, p.szMdPath, "-A", p.fForce ? "-f" : ""};
    if (p.szUuid) {
        words.insert(words.end(), {"-u", p.szUuid});
    }
    words.emplace_back("--run");
    std::string cmd = std::string("/sbin/mdadm ") + p.szMdPath + " -A " + (p.fForce ? "-f" : "") + " " + uuid + " --run";
    for (int i = 0; i < p.pDevices->nItem; ++i) {
        words.emplace_back(VLIBCSzListGet(p.pDevices, i));
        cmd += " " + words.back();
    }
    cmd += " > /dev/null 2>&1";
    // The added 1 counts the NUL: a line of 511 characters passes, one of 512 is refused before
    // anything is spawned.
    if (cmd.size() + 1 > 512) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    VLIBC_LOG(LOG_DEBUG, "Do cmd: '%s'", cmd.c_str());
    // path-ok: device nodes and options
    vlibc::ProcSpawnWords(words, vlibc::kRedirectQuiet);  // fire and forget
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXORaidAssembleByInfo(const RAID_INFO *pInfo) try {
    if (!pInfo) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    VLIBC_SZLIST *devices = VLIBCSzListAlloc(64);
    if (!devices) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    // VLIBCSzListPush gets the address of devices and so can replace the pointer; the capture by
    // reference frees the list that is current at return.
    vlibc::ScopeExit freeList([&] { VLIBCSzListFree(devices); });
    for (const RAID_DISK_LIST *d = pInfo->pDisks; d; d = d->pNext) {
        if (VLIBCSzListPush(&devices, d->szDevPath) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to allocate, errno=0x%X", VLIBCErrGet());
            return -1;
        }
    }
    // p only borrows: its strings belong to pInfo and its list to this function, and both outlive
    // the call below.
    RAID_ASSEMBLE_PARAM p{};
    p.szMdPath = pInfo->szDevPath;
    // A record without a UUID assembles without one: "-u" must not take the next word as its value.
    p.szUuid = pInfo->szUuid[0] ? pInfo->szUuid : nullptr;
    p.fForce = 0;
    p.pDevices = devices;
    if (VEXORaidAssemble(&p) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to assemble %s", pInfo->szDevPath);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
