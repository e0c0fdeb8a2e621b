// The space map file.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <utility>

#include "space_internal.h"
#include "vexo/space_lock.h"
#include "vexo/space_map.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Reads the XML space map and appends one SPACE_INFO per space element to the caller's list.
// SpaceMapFileParse gets a checked descriptor from OpenMap, has libxml2 build the tree and passes
// each element to ParseSpace, which fills the record from attributes first and child elements
// second. The element parsers share that record and run in document order: logical volumes hang on
// the volume group that an earlier device element made. Trouble inside an element is logged and
// parsing goes on, while an unreadable file or a wrong root element fails the whole call.
VLIBC_UNIT("space_map_file");

namespace {

using vexospace::SetField;
using vexospace::SpacePtr;
using vexospace::StartsWith;

// The text after the SSD-cache mark and its separator: "@ssd_cache:/volume1" refers to /volume1.
constexpr std::string_view kSsdCacheMark = "@ssd_cache";

// With these deleters an early return in a parser also drops the half-filled record.
struct RaidFree {
    void operator()(RAID_INFO *p) const { VEXORaidInfoFree(p); }
};
struct VgRelease {
    void operator()(LVM_VG_INFO *p) const { VEXOLvmVgInfoRelease(p); }
};
using RaidPtr = std::unique_ptr<RAID_INFO, RaidFree>;
using VgPtr = std::unique_ptr<LVM_VG_INFO, VgRelease>;

// The type is checked first because libxml2 also lists the text and comments between elements as
// children.
bool Named(const xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

const char *Name(const xmlAttr *attr) { return reinterpret_cast<const char *>(attr->name); }

// The value of an attribute ("" when it is empty).
std::string Value(const xmlAttr *attr) {
    // The text is allocated by libxml2, or null for an attribute without content, so it is copied
    // and then given back with xmlFree.
    xmlChar *text = xmlNodeListGetString(attr->doc, attr->children, 1);
    std::string value = text ? reinterpret_cast<const char *>(text) : "";
    xmlFree(text);
    return value;
}

// The space type a reference path stands for, and the reference path it gives.
void SetReference(SPACE_INFO *space, std::string_view ref) {
    if (StartsWith(ref, "/volume")) {
        space->spaceType = SPACE_TYPE_VOLUME;
    } else if (ref == "@storage_pool") {
        space->spaceType = SPACE_TYPE_POOL;
    } else if (ref == "@unused") {
        space->spaceType = SPACE_TYPE_UNUSED;
    } else if (StartsWith(ref, kSsdCacheMark)) {
        space->spaceType = SPACE_TYPE_SSD_CACHE;
        // "@ssd_cache:/volume1" has 19 characters and the mark 10, so the text from position 11
        // on, "/volume1", is kept. The mark alone, or with just its separator, gives an empty
        // reference.
        ref = ref.size() > kSsdCacheMark.size() + 1 ? ref.substr(kSsdCacheMark.size() + 1) : std::string_view();
    } else {
        // Whatever matched nothing above, an empty reference included, is taken as iSCSI and kept
        // whole.
        space->spaceType = SPACE_TYPE_ISCSI;
    }
    SetField(space->szReferencePath, ref);
}

uint32_t RaidLevel(const std::string &level) {
    if (level.empty()) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return 0;
    }
    // The first matching prefix wins, so raid10 has to stand before raid1: "raid10" starts with
    // "raid1" too.
    static constexpr struct {
        std::string_view prefix;
        uint32_t level;
    } kLevels[] = {{"raid6", RAID_LEVEL_6}, {"raid5", RAID_LEVEL_5},   {"raid10", RAID_LEVEL_10},
                   {"raid1", RAID_LEVEL_1}, {"raid0", RAID_LEVEL_0},   {"linear", RAID_LEVEL_LINEAR}};
    for (const auto &l : kLevels) {
        if (StartsWith(level, l.prefix)) {
            return l.level;
        }
    }
    // An unknown level is no reason to drop the array: ParseRaid stores the 0 and goes on.
    VLIBC_LOG(LOG_ERR, "bad parameters: raid_level='%s'", level.c_str());
    return 0;
}

void ParseRaid(SPACE_INFO *space, const xmlNode *node) {
    RaidPtr raid(VEXORaidInfoAlloc());
    if (!raid) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return;
    }
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        const std::string v = Value(a);
        if (xmlStrcmp(a->name, BAD_CAST "path") == 0) {
            SetField(raid->szDevPath, v);
            // "/dev/md2" gives 2; a path of another form gives 0.
            if (sscanf(raid->szDevPath, "/dev/md%d", &raid->mdNum) != 1) {
                raid->mdNum = 0;
            }
        } else if (xmlStrcmp(a->name, BAD_CAST "level") == 0) {
            raid->level = RaidLevel(v);
        } else if (xmlStrcmp(a->name, BAD_CAST "uuid") == 0) {
            SetField(raid->szUuid, v);
        } else if (xmlStrcmp(a->name, BAD_CAST "version") != 0) {
            VLIBC_LOG(LOG_ERR, "Unknown attr: '%s'", Name(a));
            return;
        }
    }
    if (VEXORaidListPush(&space->pRaidList, raid.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to push RAID: '%s'", raid->szDevPath);
        return;
    }
    // The list owns the array from here on, so the guard must let go of it or it would be freed
    // twice.
    raid.release();
}

// Reads the group's attributes; false (logged) for an attribute it does not know.
bool ParseVgAttributes(LVM_VG_INFO *vg, const xmlNode *node) {
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        const std::string v = Value(a);
        const std::string_view name = Name(a);
        if (name == "path") {
            SetField(vg->szPath, v);
            if (StartsWith(v, "/dev")) {
                // "/dev/vg1" gives the name "vg1". A bare "/dev" is shorter than 5, so the cut
                // starts at its end and gives an empty name; substr would throw for a start beyond
                // the end.
                SetField(vg->szName, std::string_view(v).substr(v.size() < 5 ? v.size() : 5));
            } else {
                VLIBC_LOG(LOG_ERR, "Bad vg path: %s", v.c_str());
            }
        } else if (name == "designed_pv_counts") {
            vg->designedPvCount = atoi(v.c_str());
        } else if (name == "uuid") {
            SetField(vg->szUuid, v);
        } else if (name == "status") {
            // Any status text other than "normal" marks the group as not normal.
            vg->normal = v == "normal" ? 1 : 0;
        } else if (name == "total_size") {
            vg->ullTotalSize = uint64_t(atoll(v.c_str()));
        } else if (name == "free_size") {
            vg->ullFreeSize = uint64_t(atoll(v.c_str()));
        } else if (name == "pe_size") {
            vg->ullPeSize = uint64_t(atoll(v.c_str()));
        } else {
            VLIBC_LOG(LOG_ERR, "Unknown attr: '%s'", Name(a));
            return false;
        }
    }
    return true;
}

void ParseLvm(SPACE_INFO *space, const xmlNode *node) {
    VgPtr vg(VEXOLvmVgInfoAlloc());
    if (!vg) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return;
    }
    // Attributes are read before the arrays, so a group refused here has added nothing to the
    // space's RAID list.
    if (!ParseVgAttributes(vg.get(), node)) {
        return;
    }
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "raids")) {
            for (const xmlNode *r = c->children; r; r = r->next) {
                if (Named(r, "raid")) {
                    ParseRaid(space, r);
                }
            }
        }
    }
    // The physical volumes are taken from the space's whole RAID list, so arrays added by an
    // earlier element of the same space are included.
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext) {
        if (n->pInfo) {
            VLIBCSzListPush(&vg->pPvList, n->pInfo->szDevPath);
        }
    }
    // A second lvm element replaces the group of the first, which is released before its pointer
    // is overwritten.
    VEXOLvmVgInfoRelease(space->pVg);
    space->pVg = vg.release();
}

enum class Target { kVolume, kIscsi };

// Adds a logical volume to the pool's volume group, which has to be there already. With group path
// "/dev/vg1" and group name "vg1", the device path "/dev/vg1/lv1" gives the name "lv1", szDevPath
// "/dev/vg1/lv1" and szMapperPath "/dev/mapper/vg1-lv1".
void AddLv(SPACE_INFO *space, Target kind, const char *ref, const char *devPath) {
    LVM_VG_INFO *vg = space->pVg;
    if (!vg) {
        VLIBC_LOG(LOG_ERR, "<reference> SHOULD not be in front of <devices>");
        return;
    }
    LVM_LV_INFO *lv = VEXOLvmLvInfoAlloc();
    if (!lv) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc lv info");
        return;
    }
    lv->type = kind == Target::kVolume ? SPACE_TYPE_VOLUME : SPACE_TYPE_ISCSI;
    SetField(lv->szRefPath, ref);
    const char *slash = strrchr(devPath, '/');
    // Only logged: the whole text then serves as the name.
    if (!slash) {
        VLIBC_LOG(LOG_ERR, "not lv path: %s", devPath);
    }
    SetField(lv->szName, slash ? slash + 1 : devPath);
    snprintf(lv->szDevPath, sizeof lv->szDevPath, "%s/%s", vg->szPath, lv->szName);
    snprintf(lv->szMapperPath, sizeof lv->szMapperPath, "/dev/mapper/%s-%s", vg->szName, lv->szName);
    VEXOLvmLvInfoListPush(&vg->pLvList, lv);
}

void ParseTarget(SPACE_INFO *space, const xmlNode *node, Target kind) {
    // Sized like the record's own field, so text cut to fit here is not cut again when copied
    // there.
    char ref[sizeof space->szReferencePath] = {};
    char devPath[128] = {};
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        if (xmlStrcmp(a->name, BAD_CAST "path") == 0) {
            SetField(ref, Value(a));
        } else if (xmlStrcmp(a->name, BAD_CAST "dev_path") == 0) {
            SetField(devPath, Value(a));
        } else {
            VLIBC_LOG(LOG_ERR, "Unknown attr: '%s'", Name(a));
            return;
        }
    }
    // What a target means depends on the space type set so far: in a space of its own kind it
    // gives the reference path, in a pool it becomes a logical volume, and elsewhere it is logged
    // and dropped.
    const bool own = (kind == Target::kVolume && space->spaceType == SPACE_TYPE_VOLUME) ||
                     (kind == Target::kIscsi && space->spaceType == SPACE_TYPE_ISCSI);
    if (own) {
        SetField(space->szReferencePath, ref);
    } else if (space->spaceType == SPACE_TYPE_POOL) {
        AddLv(space, kind, ref, devPath);
    } else if (kind == Target::kVolume) {
        VLIBC_LOG(LOG_ERR, "can not distinguish which space it is referenced: %d", space->spaceType);
    } else {
        VLIBC_LOG(LOG_ERR, "not iscsitrg tag");
    }
}

void ParseTargets(SPACE_INFO *space, const xmlNode *list, const char *item, Target kind) {
    for (const xmlNode *c = list->children; c; c = c->next) {
        if (Named(c, item)) {
            ParseTarget(space, c, kind);
        }
    }
}

// The single forms set the space type first, so that ParseTarget takes the target as the space's
// own. The list forms keep the type from the reference attribute, which is how a pool's entries
// become logical volumes.
void ParseReference(SPACE_INFO *space, const xmlNode *node) {
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "volumes")) {
            ParseTargets(space, c, "volume", Target::kVolume);
        } else if (Named(c, "volume")) {
            space->spaceType = SPACE_TYPE_VOLUME;
            ParseTarget(space, c, Target::kVolume);
        } else if (Named(c, "iscsitrgs")) {
            ParseTargets(space, c, "iscsitrg", Target::kIscsi);
        } else if (Named(c, "iscsitrg")) {
            space->spaceType = SPACE_TYPE_ISCSI;
            ParseTarget(space, c, Target::kIscsi);
        }
    }
}

// An array directly under the device belongs to no volume group; one inside lvm is also entered as
// a physical volume of its group.
void ParseDevice(SPACE_INFO *space, const xmlNode *node) {
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "lvm")) {
            ParseLvm(space, c);
        } else if (Named(c, "raid")) {
            ParseRaid(space, c);
        }
    }
}

SPACE_INFO *ParseSpace(xmlNode *node) {
    SpacePtr space(VEXOSpaceInfoAlloc());
    if (!space) {
        xmlChar *path = xmlGetProp(node, BAD_CAST "path");
        VLIBC_LOG(LOG_ERR, "Failed to alloc for space name='%s'", path ? reinterpret_cast<const char *>(path) : "");
        xmlFree(path);
        return nullptr;
    }
    // Attributes come in document order, so path has to stand before reference: the device path is
    // copied from the space path at that moment.
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        if (xmlStrcmp(a->name, BAD_CAST "path") == 0) {
            SetField(space->szSpacePath, Value(a));
        } else if (xmlStrcmp(a->name, BAD_CAST "reference") == 0) {
            SetReference(space.get(), Value(a));
            SetField(space->szDevicePath, space->szSpacePath);
        }
    }
    // The type from the attributes must be known by now, since ParseReference decides by it.
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (Named(c, "device")) {
            ParseDevice(space.get(), c);
        } else if (Named(c, "reference")) {
            ParseReference(space.get(), c);
        }
    }
    return space.release();
}

// The map opened for reading: never through a link, never waiting on a FIFO, a regular file
// only.  A map in /tmp/space is read only from a folder of root's own (what another user put
// at the folder's name is replaced first), and only when it is root's and nobody else may
// write it; elsewhere the file is opened as any fixed file.
// An empty descriptor with errno (ENOENT: there is no map).
vlibc::UniqueFd OpenMap(const char *szPath) {
    constexpr size_t kDirLen = sizeof VEXO_SPACE_TMP_DIR - 1;
    vlibc::UniqueFd fd;
    // Only files directly in the folder count: with /tmp/space, "/tmp/space/a.xml" does, while
    // "/tmp/space/b/a.xml" has a further slash and takes the other branch.
    const bool inTmp = strncmp(szPath, VEXO_SPACE_TMP_DIR "/", kDirLen + 1) == 0 && !strchr(szPath + kDirLen + 1, '/');
    if (inTmp) {
        // The errno set there is passed on: ENOENT for a missing folder ends as "no map" in
        // SpaceMapFileParse.
        if (!vexospace::SpaceTmpFolderUsable()) {
            return {};
        }
        // path-ok: root's own space folder, no link
        const vlibc::UniqueFd dir(open(VEXO_SPACE_TMP_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) {
            return {};
        }
        // path-ok: no link, no FIFO, in root's own folder
        fd.reset(openat(dir.get(), szPath + kDirLen + 1, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    } else {
        fd = vlibc::OpenRegular(szPath);  // path-ok: a map outside /tmp/space: root's own fixed name, regular, no link
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the checks below concern the very file that will
    // be read.
    if (!fd || fstat(fd.get(), &st) != 0) {
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        // Not ENOENT, so that the caller reports a failure instead of an absent map.
        errno = EPERM;
        return {};
    }
    // The mask 022 holds the write bits of group and others: mode 0644 passes, 0664 does not.
    if (inTmp && ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & 022) != 0)) {
        // Left from before by another, or open to their changes: no map of root's.  The next
        // write replaces it.
        VLIBC_LOG(LOG_ERR, "%s is not root's alone: not read", szPath);
        // Makes the caller treat the refused file like a missing one, with 0 spaces and no error.
        errno = ENOENT;
        return {};
    }
    return fd;
}

}  // namespace

// Returns the number of spaces appended, 0 when there is no map, or -1 with the caller's list
// unchanged.
extern "C" int SpaceMapFileParse(const char *szPath, SPACE_INFO **ppList) try {
    if (!szPath || !ppList || !strstr(szPath, ".xml")) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const vlibc::UniqueFd fd = OpenMap(szPath);
    // Has to follow OpenMap directly, before another call can change errno.
    if (!fd && errno == ENOENT) {
        return 0;
    }
    // path-ok: a descriptor opened without links above
    xmlDoc *doc = fd ? xmlReadFd(fd.get(), szPath, nullptr, 0) : nullptr;
    // Reached both for malformed XML and for a file that could not be opened for a reason other
    // than ENOENT.
    if (!doc) {
        VLIBC_LOG(LOG_ERR, "Failed to parse %s\n", szPath);
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    vlibc::ScopeExit freeDoc([&] { xmlFreeDoc(doc); });
    xmlNode *root = xmlDocGetRootElement(doc);
    if (!root) {
        VLIBC_LOG(LOG_ERR, "Failed to get root node from %s\n", szPath);
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    if (xmlStrcmp(root->name, BAD_CAST "spaces") != 0) {
        VLIBC_LOG(LOG_ERR, "Bad root tag name %s\n", reinterpret_cast<const char *>(root->name));
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    SPACE_INFO *list = nullptr;
    // Holds list by reference: an exception during the loop frees the spaces gathered so far, and
    // after the hand-over below it finds null.
    vlibc::ScopeExit freeList([&] { VEXOSpaceInfoFree(list); });
    int count = 0;
    for (xmlNode *c = root->children; c; c = c->next) {
        if (!Named(c, "space")) {
            continue;
        }
        // A space whose record could not be allocated is left out and not counted; the others are
        // still read.
        if (SPACE_INFO *space = ParseSpace(c)) {
            VEXOSpaceInfoPush(&list, space);
            ++count;
        }
    }
    // The caller's pointer must be null or a valid list, because the new spaces go behind its last
    // entry. With two entries there and three in the map, the list ends with five and the call
    // returns 3.
    SPACE_INFO **tail = ppList;
    while (*tail) {
        tail = &(*tail)->pNext;
    }
    *tail = std::exchange(list, nullptr);
    return count;
} VLIBC_CATCH_ALL(-1)
