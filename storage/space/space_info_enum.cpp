// The space enumeration: the map file's spaces completed from the system,
// merged with the spaces being built.
#include <memory>
#include <utility>

#include "space_internal.h"
#include "vexo/space_map.h"
#include "vexo/vspace.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_info_enum");

namespace {

using vexospace::SetField;
using vexospace::SpacePtr;


// Appends to the end of a list in order.
class Appender {
public:
    explicit Appender(SPACE_INFO **list) : tail_(list) { Skip(); }
    void Add(SPACE_INFO *s) {
        s->pNext = nullptr;
        *tail_ = s;
        tail_ = &s->pNext;
    }
    // Links a whole list at the end.
    void Splice(SPACE_INFO *list) {
        *tail_ = list;
        Skip();
    }

private:
    void Skip() {
        while (*tail_) {
            tail_ = &(*tail_)->pNext;
        }
    }
    SPACE_INFO **tail_;
};

bool Matches(const SPACE_FILTER &filter, const SPACE_INFO *s) { return VEXOSpaceFilterMatch(&filter, s) == 1; }

// A pool's volumes and LUNs: one light copy of the pool per logical volume.
// A record that passes the filter (judged as it will stand in the result)
// shares one copy of the pool's volume group and one of its RAID list with the
// pool's other records that pass.
void ExpandPool(const SPACE_INFO &map, const SPACE_FILTER &filter, Appender &out) {
    SpacePtr pool(vexospace::DetailedCopy(map));
    if (!pool || !pool->pVg || !pool->pRaidList) {
        return;
    }
    LVM_VG_INFO *sharedVg = nullptr;
    RAID_LIST *sharedRaids = nullptr;
    bool copied = false;
    int users = 0;
    for (const LVM_LV_INFO *lv = pool->pVg->pLvList; lv; lv = lv->pNext) {
        SPACE_INFO *rec = vexospace::LightCopy(map);
        if (!rec) {
            continue;
        }
        rec->spaceType = lv->type;
        rec->ullSize = lv->ullSize;
        SetField(rec->szReferencePath, lv->szRefPath);
        SetField(rec->szSpacePath, lv->szDevPath);
        rec->deviceType = pool->deviceType;
        rec->fxrRedundancy = pool->fxrRedundancy;
        rec->status = pool->status;
        rec->containerType = pool->containerType;
        rec->pVg = pool->pVg;
        rec->pRaidList = pool->pRaidList;
        const bool match = Matches(filter, rec);
        rec->pVg = nullptr;
        rec->pRaidList = nullptr;
        if (!match) {
            VEXOSpaceInfoFree(rec);
            continue;
        }
        if (!copied) {
            copied = true;
            sharedVg = vexospace::VgInfoDup(*pool->pVg);
            sharedRaids = vexospace::RaidListDup(pool->pRaidList);
        }
        ++users;
        if (sharedVg) {
            sharedVg->shareCount = uint32_t(users - 1);  // the records beyond the first
            rec->pVg = sharedVg;
        }
        if (sharedRaids) {
            sharedRaids->refCount = users;
            rec->pRaidList = sharedRaids;
        }
        out.Add(rec);
    }
    if (Matches(filter, pool.get())) {
        out.Add(pool.release());
    }
}

void Expand(const SPACE_INFO &map, const SPACE_FILTER &filter, Appender &out) {
    switch (map.spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        if (SPACE_INFO *s = vexospace::DetailedCopy(map)) {
            if (Matches(filter, s)) {
                out.Add(s);
            } else {
                VEXOSpaceInfoFree(s);
            }
        }
        break;
    case SPACE_TYPE_POOL:
        ExpandPool(map, filter, out);
        break;
    default:
        VLIBC_LOG(LOG_ERR, "bad space type: %s(%d) ", map.szReferencePath, map.spaceType);
        break;
    }
}

// Whether a building space b describes the map space m.
bool BuildMatches(const SPACE_INFO &b, const SPACE_INFO &m) {
    switch (b.spaceType) {
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        return strcmp(b.szSpacePath, m.szSpacePath) == 0;
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        return strcmp(b.szReferencePath, m.szReferencePath) == 0;
    default:
        return false;
    }
}

// m takes from's status block, keeping its own flags when from has none.
void TakeStatus(SPACE_INFO *m, const SPACE_INFO &from) {
    const int32_t flags = m->status.flags;
    m->status = from.status;
    if (from.status.flags == 0) {
        m->status.flags = flags;
    }
}

// The SSD cache of a volume or LUN whose cache is being built takes its status.
void CacheTakesStatus(SPACE_INFO *maps) {
    for (SPACE_INFO *m = maps; m; m = m->pNext) {
        if ((m->spaceType != SPACE_TYPE_VOLUME && m->spaceType != SPACE_TYPE_ISCSI) ||
            (m->status.task != 3 && m->status.task != 18)) {
            continue;
        }
        vlibc::UniqueMalloc<char> uuid(VEXOSpaceUuidGet(m));
        if (!uuid.get()) {
            continue;
        }
        for (SPACE_INFO *c = maps; c; c = c->pNext) {
            if (c->spaceType == SPACE_TYPE_SSD_CACHE && strcmp(uuid.get(), c->szReferencePath) == 0) {
                TakeStatus(c, *m);
                break;
            }
        }
    }
}

// Merges the building spaces into the map spaces; the building spaces of
// tasks that make a new space and that no map space stands for go to the end.
// *pBuilding keeps the rest.
void Merge(SPACE_INFO **pMaps, SPACE_INFO **pBuilding) {
    SPACE_INFO *maps = *pMaps;
    const auto takeWhere = [&](auto pred) {
        for (const SPACE_INFO *b = *pBuilding; b; b = b->pNext) {
            for (SPACE_INFO *m = maps; m; m = m->pNext) {
                if (pred(*b, *m)) {
                    TakeStatus(m, *b);
                }
            }
        }
    };
    takeWhere([](const SPACE_INFO &b, const SPACE_INFO &m) {
        return (m.spaceType == SPACE_TYPE_POOL && BuildMatches(b, m)) || strcmp(b.szSpacePath, m.szDevicePath) == 0;
    });
    takeWhere([](const SPACE_INFO &b, const SPACE_INFO &m) {
        return m.spaceType != SPACE_TYPE_POOL && BuildMatches(b, m);
    });
    CacheTakesStatus(maps);
    SPACE_INFO *added = nullptr;
    Appender addedTail(&added);
    for (SPACE_INFO **link = pBuilding; *link;) {
        SPACE_INFO *b = *link;
        const int task = b->status.task;
        bool known = false;
        for (const SPACE_INFO *m = maps; m && !known; m = m->pNext) {
            known = BuildMatches(*b, *m);
        }
        if ((task == 1 || task == 2 || task == 15 || task == 17) && !known) {
            *link = b->pNext;
            addedTail.Add(b);
        } else {
            link = &b->pNext;
        }
    }
    Appender(pMaps).Splice(added);
}

}  // namespace

extern "C" int VEXOSpaceInfoEnum(const SPACE_FILTER *pFilter, SPACE_INFO **ppList) try {
    if (!ppList || *ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    SPACE_FILTER filter = pFilter ? *pFilter : SPACE_FILTER{};
    // A layer device selects the space it is stacked on.
    char layerSpace[128];
    if (filter.szSpacePath && VEXOVSpaceLayerSpacePathGet(filter.szSpacePath, layerSpace, sizeof layerSpace) == 0) {
        filter.szSpacePath = layerSpace;
    }

    SPACE_INFO *maps = nullptr;
    vlibc::ScopeExit freeMaps([&] { VEXOSpaceInfoFree(maps); });
    if (SpaceMapFileParse(SPACE_MAP_FILE, &maps) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to parse spaces of /tmp/space/space_mapping.xml");
        VLIBC_LOG(LOG_ERR, "Failed to enum spaces from mapping file");
        return -1;
    }
    SPACE_INFO *result = nullptr;
    vlibc::ScopeExit freeResult([&] { VEXOSpaceInfoFree(result); });
    Appender out(&result);
    for (const SPACE_INFO *m = maps; m; m = m->pNext) {
        Expand(*m, filter, out);
    }

    SPACE_BUILD_INFO *builds = nullptr;
    vlibc::ScopeExit freeBuilds([&] { VEXOSpaceBuildObjFree(builds); });
    if (VEXOSpaceBuildFileGet(&builds) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to parse building space file");
        VLIBC_LOG(LOG_ERR, "Failed to enum spaces from building file");
        return -1;
    }
    SPACE_INFO *building = nullptr;
    vlibc::ScopeExit freeBuilding([&] { VEXOSpaceInfoFree(building); });
    Appender buildingTail(&building);
    for (const SPACE_BUILD_INFO *b = builds; b; b = b->pNext) {
        if (SPACE_INFO *s = vexospace::FromBuilding(*b)) {
            buildingTail.Add(s);
        }
    }
    Merge(&result, &building);

    int count = 0;
    for (SPACE_INFO **link = &result; *link;) {
        SPACE_INFO *s = *link;
        if (!Matches(filter, s)) {
            *link = s->pNext;
            s->pNext = nullptr;
            VEXOSpaceInfoFree(s);
            continue;
        }
        if (VEXOVSpaceInfoCheck(s) < 0) {
            VLIBC_LOG(LOG_ERR, "failed to check virtual space. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        }
        ++count;
        link = &s->pNext;
    }
    *ppList = std::exchange(result, nullptr);
    return count;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOSpaceInfoEnumByType(int typeMask, SPACE_INFO **ppList) {
    SPACE_FILTER filter{};
    filter.pSpaceType = &typeMask;
    return VEXOSpaceInfoEnum(&filter, ppList);
}

extern "C" int VEXOSpaceInfoGet(const char *szSpacePath, SPACE_INFO **ppList) {
    if (!szSpacePath || !ppList || *ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    SPACE_FILTER filter{};
    filter.szSpacePath = szSpacePath;
    const int n = VEXOSpaceInfoEnum(&filter, ppList);
    if (n < 0) {
        VLIBC_LOG(LOG_DEBUG, "Failed to FILTER space info: %s", szSpacePath);
        return -1;
    }
    return n > 0 ? 1 : 0;
}
