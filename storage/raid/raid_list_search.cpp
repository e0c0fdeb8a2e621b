// Searching a list of arrays.
#include <string.h>
#include <syslog.h>

#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Finds the first array that meets one of the filter's criteria. For each record the key is tried
// first, then the partition, then the sync state; a match ends the search, and a skip drops the
// record without trying the rest.
VLIBC_UNIT("raid_list_search");

namespace {

// kNoMatch passes the record on to the next criterion, while kSkip rules it out.
enum class Verdict { kMatch, kNoMatch, kSkip };

Verdict ByKey(const RAID_FILTER &f, RAID_INFO *info) {
    if (!f.szKey) {
        return Verdict::kNoMatch;
    }
    // An md key is decisive: a record with another path is skipped even if its partition or sync
    // state would match. A disk key that misses only moves on to the next test.
    if (f.keyType == RAID_FILTER_KEY_MD) {
        return strcmp(info->szDevPath, f.szKey) == 0 ? Verdict::kMatch : Verdict::kSkip;
    }
    if (f.keyType == RAID_FILTER_KEY_DISK && VEXORaidDiskListSearch(info->pDisks, f.szKey, nullptr) == 1) {
        return Verdict::kMatch;
    }
    return Verdict::kNoMatch;
}

Verdict ByPartition(const RAID_FILTER &f, const RAID_INFO *info) {
    if (!f.pPartition || !info->pDisks) {
        return Verdict::kNoMatch;
    }
    DISK_PATH_INFO parsed;
    // The first member stands for the whole array here.
    if (VEXODiskPathParse(info->pDisks->szDevPath, &parsed) != 0) {
        VLIBC_LOG(LOG_DEBUG, "Failed to parse disk path: %s", info->pDisks->szDevPath);
        return Verdict::kSkip;
    }
    return parsed.partition == *f.pPartition ? Verdict::kMatch : Verdict::kNoMatch;
}

bool BySync(const RAID_FILTER &f, const RAID_INFO *info) {
    if (!f.pSync) {
        return false;
    }
    if (info->syncStatus.state == RAID_SYNC_NONE) {
        return *f.pSync == 0;
    }
    // An array that is syncing or waiting to sync matches a wanted 1 only at these levels; a RAID
    // 10 in that state matches neither 0 nor 1.
    const bool redundant =
        info->level == RAID_LEVEL_1 || info->level == RAID_LEVEL_5 || info->level == RAID_LEVEL_6;
    return *f.pSync == 1 && redundant;
}

}  // namespace

extern "C" int VEXORaidListSearch(RAID_LIST *pList, const RAID_FILTER *pFilter, RAID_INFO **ppFound) {
    if (!pFilter) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    for (RAID_LIST *node = pList; node; node = node->pNext) {
        RAID_INFO *info = node->pInfo;
        if (!info) {
            VLIBC_LOG(LOG_DEBUG, "RAID_INFO is NULL");
            continue;
        }
        Verdict v = ByKey(*pFilter, info);
        if (v == Verdict::kNoMatch) {
            v = ByPartition(*pFilter, info);
        }
        if (v == Verdict::kSkip) {
            continue;
        }
        if (v == Verdict::kMatch || BySync(*pFilter, info)) {
            if (ppFound) {
                *ppFound = info;
            }
            return 1;
        }
    }
    return 0;
}
