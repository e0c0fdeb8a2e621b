// Writing the space map, its dated copy under /etc/space and the space meta
// file, under the named lock "space".
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <string>
#include <string_view>

#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vexo/smart.h"
#include "vexo/space_map.h"
#include "vexo/space_meta.h"
#include "vexo/space_lock.h"
#include "vlibc/conf.h"
#include "vlibc/lock.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_map_file_write");

namespace {

constexpr char kMapTmp[] = "/tmp/space/space_mapping.xml.tmp";
constexpr char kHistoryDir[] = "/etc/space";
constexpr std::string_view kHistoryPrefix = "space_history";
constexpr int kHistoryKept = 20;
constexpr int kLockSeconds = 50;

// The next character of UTF-8 text at *p, advancing *p; -1 for bytes that
// are no well-formed UTF-8 (overlong forms and surrogates included).
long NextChar(std::string_view text, size_t *p) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(*p);
    const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || (more > 0 && *p + static_cast<size_t>(more) >= text.size())) {
        return -1;
    }
    long cp = more == 0 ? c : c & (0x3F >> more);
    for (int i = 1; i <= more; ++i) {
        if ((byte(*p + i) & 0xC0) != 0x80) {
            return -1;
        }
        cp = cp << 6 | (byte(*p + i) & 0x3F);
    }
    static constexpr long kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    *p += static_cast<size_t>(more) + 1;
    return cp;
}

// A character that XML 1.0 can hold.
bool IsXmlChar(long cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// A value as an attribute's text: the four characters that would end or open
// markup are escaped, and tab, newline and carriage return are written as
// character references, which the reader gives back as they were (written raw,
// they would come back as blanks).  False, with nothing written, for a value
// that XML 1.0 cannot hold: bytes that are no UTF-8, or control characters.
bool Escape(std::string_view value, std::string *out) {
    std::string text;
    text.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        const size_t start = i;
        const long cp = NextChar(value, &i);
        if (cp < 0 || !IsXmlChar(cp)) {
            return false;
        }
        switch (cp) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        case '\t': text += "&#9;"; break;
        case '\n': text += "&#10;"; break;
        case '\r': text += "&#13;"; break;
        default: text.append(value.substr(start, i - start));
        }
    }
    *out += text;
    return true;
}

const char *LevelName(uint32_t level) {
    switch (level) {
    case RAID_LEVEL_0: return "raid0";
    case RAID_LEVEL_1: return "raid1";
    case RAID_LEVEL_5: return "raid5";
    case RAID_LEVEL_6: return "raid6";
    case RAID_LEVEL_10: return "raid10";
    case RAID_LEVEL_LINEAR: return "linear";
    default: return "";
    }
}

const char *MemberStatusName(int status) {
    switch (status) {
    case RAID_DISK_IN_SYNC: return "normal";
    case RAID_DISK_FAULTY: return "failed";
    case RAID_DISK_ERROR: return "crashed";
    case RAID_DISK_SPARE_SLOT: return "rebuilding";
    case RAID_DISK_SPARE: return "spare";
    default: return "";
    }
}

// The map text: one element per line, one tab per depth.
class MapText {
public:
    explicit MapText(bool dated) : dated_(dated) { text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

    void Line(int depth, const std::string &line) {
        text_.append(size_t(depth), '\t');
        text_ += line;
        text_ += '\n';
    }

    void Space(const SPACE_INFO &s) {
        Line(1, "<space path=\"" + Escaped(s.szSpacePath) + "\" reference=\"" + Escaped(s.szReferencePath) + "\" >");
        Line(2, "<device>");
        if (const LVM_VG_INFO *vg = s.pVg) {
            Line(3, "<lvm path=\"" + Escaped(vg->szPath) + "\" uuid=\"" + Escaped(vg->szUuid) +
                        "\" designed_pv_counts=\"" + std::to_string(vg->designedPvCount) + "\" status=\"" +
                        (vg->normal ? "normal" : "crashed") + "\" total_size=\"" + std::to_string(vg->ullTotalSize) +
                        "\" free_size=\"" + std::to_string(vg->ullFreeSize) + "\" pe_size=\"" +
                        std::to_string(vg->ullPeSize) + "\">");
            Line(4, "<raids>");
            for (const RAID_LIST *n = s.pRaidList; n; n = n->pNext) {
                if (n->pInfo) {
                    Raid(5, *n->pInfo);
                }
            }
            Line(4, "</raids>");
            Line(3, "</lvm>");
        } else if (s.pRaidList && s.pRaidList->pInfo) {
            Raid(3, *s.pRaidList->pInfo);
        }
        Line(2, "</device>");
        Line(2, "<reference>");
        References(s);
        Line(2, "</reference>");
        Line(1, "</space>");
    }

    std::string &text() { return text_; }
    // False when a value could not be written (see Escape).
    bool ok() const { return ok_; }

private:
    std::string Escaped(std::string_view value) {
        std::string out;
        ok_ = Escape(value, &out) && ok_;
        return out;
    }

    void Raid(int depth, const RAID_INFO &r) {
        std::string level = LevelName(r.level);
        if (r.spareDisks > 0) {
            level += "+spare";
        }
        Line(depth, "<raid path=\"" + Escaped(r.szDevPath) + "\" uuid=\"" + Escaped(r.szUuid) + "\" level=\"" +
                        level + "\" version=\"" + std::to_string(r.majorVersion) + "." +
                        std::to_string(r.minorVersion) + "\">");
        if (dated_) {
            Line(depth + 1, "<disks>");
            for (const RAID_DISK_LIST *d = r.pDisks; d; d = d->pNext) {
                Member(depth + 2, *d);
            }
            Line(depth + 1, "</disks>");
        }
        Line(depth, "</raid>");
    }

    void Member(int depth, const RAID_DISK_LIST &d) {
        DISK_INFO *info = nullptr;
        if (VEXODiskInfoGet(d.szDevPath, &info) != 1 || !info) {
            VLIBC_LOG(LOG_ERR, "failed to get disk info: [%s]", d.szDevPath);
            return;
        }
        vlibc::ScopeExit freeInfo([&] { VEXODiskInfoFree(info); });
        char firm[16] = {};
        char serial[64] = {};
        if (SmartFirmAndSerialRead(info->szDevicePath, firm, sizeof firm, serial, sizeof serial) != 0) {
            VLIBC_LOG(LOG_ERR, "SmartFirmAndSerialRead failed");
            serial[0] = '\0';
        }
        int version = 0;
        VEXOPartitionCheckLayout(info->szDevicePath, VLIBCConfSupportRaid() ? 1 : 0, &version);
        Line(depth, "<disk status=\"" + std::string(MemberStatusName(d.status)) + "\" dev_path=\"" +
                        Escaped(d.szDevPath) + "\" model=\"" + Escaped(info->szModel) + "\" serial=\"" +
                        Escaped(serial) + "\" partition_version=\"" + std::to_string(version) + "\" slot=\"" +
                        std::to_string(d.slot) + "\">");
        Line(depth, "</disk>");
    }

    void Targets(const SPACE_INFO &s, int lvType, const char *list, const char *item) {
        Line(3, std::string("<") + list + ">");
        for (const LVM_LV_INFO *lv = s.pVg ? s.pVg->pLvList : nullptr; lv; lv = lv->pNext) {
            if (lv->type == lvType) {
                Line(4, std::string("<") + item + " path=\"" + Escaped(lv->szRefPath) + "\" dev_path=\"" +
                            Escaped(lv->szDevPath) + "\">");
                Line(4, std::string("</") + item + ">");
            }
        }
        Line(3, std::string("</") + list + ">");
    }

    void Own(const SPACE_INFO &s, const char *item) {
        Line(3, std::string("<") + item + " path=\"" + Escaped(s.szReferencePath) + "\" dev_path=\"" +
                    Escaped(s.szSpacePath) + "\">");
        Line(3, std::string("</") + item + ">");
    }

    // The volumes, then the iSCSI targets the space carries.
    void References(const SPACE_INFO &s) {
        const int type = s.spaceType;
        const bool known = type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_ISCSI || type == SPACE_TYPE_POOL ||
                           type == SPACE_TYPE_SSD_CACHE || type == SPACE_TYPE_UNUSED;
        if (type == SPACE_TYPE_VOLUME && !s.pVg) {
            Own(s, "volume");
        } else if (type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_POOL) {
            Targets(s, SPACE_TYPE_VOLUME, "volumes", "volume");
        } else if (!known) {
            VLIBC_LOG(LOG_ERR, "unknown space type: %d", type);
        }
        if (type == SPACE_TYPE_ISCSI && !s.pVg) {
            Own(s, "iscsitrg");
        } else if (type == SPACE_TYPE_ISCSI || type == SPACE_TYPE_POOL) {
            Targets(s, SPACE_TYPE_ISCSI, "iscsitrgs", "iscsitrg");
        } else if (!known) {
            VLIBC_LOG(LOG_ERR, "unknown space type: %d", type);
        }
    }

    bool dated_;
    bool ok_ = true;
    std::string text_;
};

// The map's text; nullopt (logged, 0x0D00) when a value cannot be written
// so that the reader parses it.
std::optional<std::string> Text(const SPACE_INFO *spaces, bool dated) {
    MapText map(dated);
    map.Line(0, "<spaces>");
    for (const SPACE_INFO *s = spaces; s; s = s->pNext) {
        map.Space(*s);
    }
    map.Line(0, "</spaces>");
    if (!map.ok()) {
        VLIBC_LOG(LOG_ERR, "a value of the space map is no XML text: the map is not written");
        VLIBC_ERR(VLIBC_E_ARG);
        return std::nullopt;
    }
    return std::move(map.text());
}

// Opens a temporary file for writing, mode 0644 whatever the umask (the space folder's creation
// leaves it at 0), made afresh: a leftover file or a link planted at its name is removed first.
FILE *OpenTmp(const char *tmp) {
    unlink(tmp);  // path-ok: in root's own folders (/tmp/space as VEXOSpaceTmpFolderCreate has it, /etc/space)
    // path-ok: a new file (O_EXCL, no link)
    vlibc::UniqueFd fd(open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd || fchmod(fd.get(), 0644) != 0) {
        return nullptr;
    }
    FILE *fp = fdopen(fd.get(), "w");
    if (fp) {
        fd.release();
    }
    return fp;
}

// Writes the text to tmp; a failed write, flush or close removes tmp.
bool WriteTmp(const std::string &text, const char *tmp, FILE *fp) {
    const bool written = fwrite(text.data(), 1, text.size(), fp) == text.size() && fflush(fp) == 0;
    const bool closed = fclose(fp) == 0;
    if (!written || !closed) {
        VLIBC_LOG(LOG_ERR, "Failed to write '%s', errno=%m", tmp);
        unlink(tmp);  // path-ok: root's own file in root's own folder
        return false;
    }
    return true;
}

bool WriteMap(const SPACE_INFO *spaces) {
    if (VEXOSpaceTmpFolderCreate() != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create '/tmp/space'");
        return false;
    }
    const std::optional<std::string> text = Text(spaces, false);
    if (!text) {
        return false;
    }
    FILE *fp = OpenTmp(kMapTmp);
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Failed to fopen '/tmp/space/space_mapping.xml.tmp', errno=%m");
        return false;
    }
    if (!WriteTmp(*text, kMapTmp, fp)) {
        return false;
    }
    if (rename(kMapTmp, SPACE_MAP_FILE) != 0) {  // path-ok: within root's own /tmp/space
        VLIBC_LOG(LOG_ERR, "Failed to rename /tmp/space/space_mapping.xml.tmp to /tmp/space/space_mapping.xml, errno=%m");
        unlink(kMapTmp);  // path-ok: root's own file in root's own /tmp/space
        return false;
    }
    return true;
}

bool WriteDatedCopy(const SPACE_INFO *spaces) {
    if (mkdir(kHistoryDir, 0700) == 0) {  // path-ok: /etc, root's own
        chmod(kHistoryDir, 0700);         // path-ok: just made in /etc; whatever the umask
    } else if (errno != EEXIST) {
        VLIBC_LOG(LOG_ERR, "Failed to mkdir : /etc/space , errno=%m");
        return false;
    }
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    const std::string path = std::string(kHistoryDir) + "/space_history_" + stamp + ".xml";
    const std::string tmp = path + ".tmp";
    const std::optional<std::string> text = Text(spaces, true);
    if (!text) {
        return false;
    }
    FILE *fp = OpenTmp(tmp.c_str());
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Failed to fopen %s, errno=%m", tmp.c_str());
        return false;
    }
    if (!WriteTmp(*text, tmp.c_str(), fp)) {
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {  // path-ok: within root's own /etc/space
        VLIBC_LOG(LOG_ERR, "Failed to rename '%s' to '%s', errno=%m", tmp.c_str(), path.c_str());
        unlink(tmp.c_str());  // path-ok: root's own file in /etc/space
        return false;
    }
    return true;
}

// Keeps the dated copies with the greatest names.
void PruneDatedCopies() {
    VLIBC_SZLIST *names = VLIBCSzListAlloc(1024);
    if (!names) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc list, errno=%X", VLIBCErrGet());
        return;
    }
    vlibc::ScopeExit freeNames([&] { VLIBCSzListFree(names); });
    DIR *dir = opendir(kHistoryDir);  // path-ok: root's history folder (O_DIRECTORY never blocks)
    if (!dir) {
        VLIBC_LOG(LOG_ERR, "Failed to opendir '%s', errno=%m", kHistoryDir);
        return;
    }
    vlibc::ScopeExit closeDir([&] { closedir(dir); });
    while (const dirent *e = readdir(dir)) {
        const std::string_view name = e->d_name;
        struct stat st;
        if (name.size() <= 13 || name.substr(0, kHistoryPrefix.size()) != kHistoryPrefix ||
            fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (VLIBCSzListPush(&names, e->d_name) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to alloc list, errno=%X", VLIBCErrGet());
            return;
        }
    }
    VLIBCSzListSort(names, VLIBC_SZLIST_SORT_BYTE);
    for (int i = 0; i + kHistoryKept < names->nItem; ++i) {
        unlinkat(dirfd(dir), VLIBCSzListGet(names, i), 0);
    }
}

}  // namespace

extern "C" int SpaceMapFileWrite(const SPACE_INFO *pSpaces, const SPACE_META *pMetas) try {
    if (VLIBCFileLock(VLIBC_LOCK_SPACE | VLIBC_LOCK_EX, kLockSeconds) != 0) {
        VLIBC_LOG(LOG_ERR, "Cannot lock for volume/iSCSI description file. errno=[%X]", unsigned(errno));
        VLIBC_ERR(VLIBC_E_LOCK);
        return -1;
    }
    vlibc::ScopeExit unlock([] {
        if (VLIBCFileUnlock(VLIBC_LOCK_SPACE) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to unlock for volume/iSCSI description file. errno=[%X]", unsigned(errno));
        }
    });
    if (!WriteMap(pSpaces)) {
        return -1;
    }
    const bool dated = WriteDatedCopy(pSpaces);
    PruneDatedCopies();
    if (!dated) {
        return -1;
    }
    if (VEXOSpaceMetaDump2File(pMetas) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to dump space meta data");
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
