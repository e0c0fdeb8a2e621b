// The first free names of a kind for new spaces.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vexo/hw.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_build.h"
#include "vexo/space_meta.h"
#include "vexo/space_unused.h"
#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vlibc/conf.h"
#include "vlibc/szlist.h"

// Builds candidate names from a pattern and a rising number, skips those in use and appends as
// many free ones as asked to the caller's list. Taken loads the records of one kind once, and each
// candidate is then checked against that snapshot, so Gather must succeed before Has is called
// with the same kind. The two volume-group kinds bypass all this and go to SpaceVgPathUnusedGet.
// Nothing here reserves a name.
VLIBC_UNIT("space_path_unused_get");

namespace {

// What the names of one kind are checked against, released at the end.
class Taken {
public:
    Taken() = default;
    // The object owns raw pointers, so a copy would release them a second time.
    Taken(const Taken &) = delete;
    Taken &operator=(const Taken &) = delete;
    // Gather fills only the fields of its kind; the others are still null when they get here. This
    // also cleans up after a Gather that failed halfway.
    ~Taken() {
        VEXOSpaceInfoFree(volumes_);
        VLIBCSzListFree(raids_);
        VEXOSpaceBuildObjFree(builds_);
        VEXOSpaceMetaFree(metas_);
        VEXOVSpaceConfFree(conf_);
    }

    // Gathers what the kind needs; false (logged) when it cannot be had.
    bool Gather(int kind) {
        switch (kind) {
        case SPACE_UNUSED_VOLUME:
            if (VEXOSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &volumes_) < 0) {
                VLIBC_LOG(LOG_ERR, "Failed to enum volume info");
                return false;
            }
            return true;
        case SPACE_UNUSED_MD:
            raids_ = VLIBCSzListAlloc(128);
            if (!raids_) {
                VLIBC_LOG(LOG_ERR, "Failed to allocate list, errno=0x%X.\n", VLIBCErrGet());
                return false;
            }
            if (VEXORaidPathEnum(&raids_) < 0) {
                VLIBC_LOG(LOG_ERR, "Failed to enum RAID path");
                return false;
            }
            // An array can be named in a building record before it shows up among the existing
            // ones, so both sources count as taken.
            if (VEXOSpaceBuildFileGet(&builds_) < 0) {
                VLIBC_LOG(LOG_ERR, "failed to parse building space file");
                return false;
            }
            return true;
        case SPACE_UNUSED_REUSE_ID:
            if (VEXOSpaceMetaEnum(nullptr, &metas_) < 0) {
                VLIBC_LOG(LOG_ERR, "Failed to enum space meta");
                return false;
            }
            return true;
        case SPACE_UNUSED_SSD:
            if (VEXOVSpaceConfEnum(&conf_) < 0) {
                VLIBC_LOG(LOG_ERR, "Fail to enum virtual space conf. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
                return false;
            }
            return true;
        default:
            return false;
        }
    }

    bool Has(int kind, const char *name) const {
        switch (kind) {
        case SPACE_UNUSED_VOLUME: {
            SPACE_FILTER filter = {};
            filter.szReferencePath = name;
            return VEXOSpaceInfoSearch(volumes_, &filter, nullptr) == 1;
        }
        case SPACE_UNUSED_MD:
            if (VLIBCSzListFind(raids_, name) >= 0) {
                return true;
            }
            // The calling process's own building records name what it is about to build.
            for (const SPACE_BUILD_INFO *b = builds_; b; b = b->pNext) {
                if (b->pid != getpid() && strcmp(b->szPath, name) == 0) {
                    return true;
                }
            }
            return false;
        case SPACE_UNUSED_REUSE_ID: {
            const SPACE_META_FILTER filter = {nullptr, name, nullptr};
            return VEXOSpaceMetaSearch(&filter, metas_, nullptr) == 1;
        }
        case SPACE_UNUSED_SSD: {
            // The cache library keeps its configurations and finds one by name; the SSD-cache
            // row's search asks it with the name as a space's reference path.
            void *list = SsdCacheList();
            // Without an SSD-cache layer there are no such names to clash with, so the candidate
            // is free.
            if (!list) {
                return false;
            }
            SPACE_INFO probe{};
            snprintf(probe.szReferencePath, sizeof probe.szReferencePath, "%s", name);
            const VSPACE_LAYER_SEARCH_INPUT search{&probe, list};
            return VEXOVSpaceImplConfSearch(VSPACE_LAYER_FCACHE, &search) != nullptr;
        }
        default:
            return false;
        }
    }

private:
    // The configuration list of the SSD-cache layer type, or null.
    void *SsdCacheList() const {
        // The configurations form an array that ends at an entry of type 0, not a linked list.
        for (const VSPACE_CONF *c = conf_; c && c->type; ++c) {
            if (c->type == VSPACE_LAYER_FCACHE) {
                return c->pConfList;
            }
        }
        return nullptr;
    }

    SPACE_INFO *volumes_ = nullptr;
    VLIBC_SZLIST *raids_ = nullptr;
    SPACE_BUILD_INFO *builds_ = nullptr;
    SPACE_META *metas_ = nullptr;
    VSPACE_CONF *conf_ = nullptr;
};

}  // namespace

extern "C" int VEXOSpacePathUnusedGet(int kind, int iCount, VLIBC_SZLIST **ppList) try {
    if (!ppList || !*ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // The range check relies on SPACE_UNUSED_VOLUME being the lowest kind and SPACE_UNUSED_SSD the
    // highest.
    if (kind < SPACE_UNUSED_VOLUME || kind > SPACE_UNUSED_SSD) {
        VLIBC_LOG(LOG_ERR, "Bad parameters: type=%d", kind);
        return -1;
    }
    if ((kind == SPACE_UNUSED_VOLUME || kind == SPACE_UNUSED_MD) && iCount < 1) {
        VLIBC_LOG(LOG_ERR, "Bad parameters, pathCount: %d", iCount);
        return 0;
    }
    // The volume-group kinds must return before Gather, which has no case for them and would
    // answer false.
    if (kind == SPACE_UNUSED_VG) {
        return SpaceVgPathUnusedGet(1, iCount, ppList);
    }
    if (kind == SPACE_UNUSED_VG_HIGH) {
        return SpaceVgPathUnusedGet(1000, iCount, ppList);
    }

    Taken taken;
    // The call still returns 0 here with the list unchanged, so 0 alone does not tell the caller
    // that names were added.
    if (!taken.Gather(kind)) {
        return 0;
    }
    const char *pattern = "/volume%d";
    int first = 1;
    // The limit for a formatted name. The longest volume name, /volume and the ten digits of the
    // largest 32-bit int, takes 17 characters.
    size_t width = 64;
    switch (kind) {
    case SPACE_UNUSED_VOLUME:
        // With no RAID support but with expansion unit support, /volume1 is never offered. If
        // /volume2 is in use there, a request for two names gives /volume3 and /volume4.
        if (!VLIBCConfSupportRaid() && VEXOEunitSupportGet()) {
            first = 2;
        }
        break;
    case SPACE_UNUSED_MD:
        pattern = "/dev/md%d";
        first = 2;
        break;
    case SPACE_UNUSED_REUSE_ID:
        pattern = "reuse_%d";
        width = 128;
        break;
    default:
        pattern = "ssd_%d";
        break;
    }
    std::string name;
    // n moves on every round but added only when a name is accepted, so gaps are filled first.
    // With md2 and md4 taken, a request for two gives /dev/md3 and /dev/md5.
    for (int n = first, added = 0; added < iCount; ++n) {
        vlibc::FormatFit(name, width, pattern, n);
        if (taken.Has(kind, name.c_str())) {
            continue;
        }
        // Names pushed before a failure stay in the caller's list.
        if (VLIBCSzListPush(ppList, name.c_str()) < 0) {
            return -1;
        }
        ++added;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
