// The share-right map entry of a share, written from its smb.conf section.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "share_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_map_set");

namespace {

constexpr char kLineFormat[] = "\t%s=%s\n";

// An empty map, mode 0644, when there is none.
bool MapCreate() {
    if (access(VEXO_SHARE_RIGHT_MAP, F_OK) == 0) {
        return true;
    }
    // path-ok: no link; root's folder
    vlibc::UniqueFd fd(open(VEXO_SHARE_RIGHT_MAP, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd || fchmod(fd.get(), 0644) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create /usr/vexo/etc/share_right.map, errno=%m");
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    return true;
}

int AddSection(const char *szSection, VLIBC_SZHASH *pHash) {
    const int ret = VLIBCFileAddSection(VEXO_SHARE_RIGHT_MAP, szSection, pHash, kLineFormat);
    if (ret < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to add section on /usr/vexo/etc/share_right.map:[%s], ret=%d, vexoerr=0x%04X", szSection,
                  ret, VLIBCErrGet());
        return -1;
    }
    return 0;
}

// Replaces the section szSection by the hash under the name szNewName.  A
// section that is not there is added under the new name: the entry must
// stand in the map afterwards.
int ReplaceSection(const char *szSection, const char *szNewName, VLIBC_SZHASH *pHash) {
    const int ret = VLIBCFileSetSection(VEXO_SHARE_RIGHT_MAP, szSection, szNewName, pHash, kLineFormat);
    if (ret < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set section on %s:[%s], ret=%d, vexoerr=0x%04X", VEXO_SHARE_RIGHT_MAP,
                  szSection, ret, VLIBCErrGet());
        return -1;
    }
    return ret == 0 ? AddSection(szNewName, pHash) : 0;
}

}  // namespace

extern "C" int VEXOShareMapSet(const char *szName, const VEXO_SHARE *pShare, const char *szGuid) try {
    if (!szName || !*szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string oldName = szName;
    const std::string newName = pShare && pShare->szName && oldName != pShare->szName ? pShare->szName : oldName;
    const bool media = pShare && (pShare->status & VEXO_SHARE_STATUS_MEDIAINDEX);

    vexoshare::OwnedHash settings, redirect, stored;
    if (!settings.p || !redirect.p || !stored.p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    const int nConf = VLIBCFileGetSection(VEXO_SHARE_SMB_CONF, newName.c_str(), &settings.p);
    if (nConf <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get %s from /usr/vexo/etc/smb.conf, ret=%d, errno=0x%04X", newName.c_str(), nConf,
                  VLIBCErrGet());
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    if (VLIBCSzHashSetValue(&settings.p, "display name", newName.c_str()) < 0) {
        return -1;
    }
    const bool removable = vexoshare::OnRemovableVolume(VLIBCSzHashGetValue(settings.p, "path"));
    if (!removable && VEXOShareNameIsRemovable(szName) != 1) {
        return 0;
    }
    if (!MapCreate()) {
        return -1;
    }

    // The settings section: the disk's when there is an identifier (given, or
    // found in the share's redirect), else the share's own.
    std::string guid = szGuid ? szGuid : "";
    if (!szGuid && removable) {
        if (VLIBCFileGetSection(VEXO_SHARE_RIGHT_MAP, szName, &redirect.p) < 0) {
            return -1;
        }
        if (const char *found = VLIBCSzHashGetValue(redirect.p, "guid")) {
            guid = found;
        }
    }
    if (!guid.empty() && VLIBCSzHashSetValue(&redirect.p, "guid", guid.c_str()) < 0) {
        return -1;
    }
    const std::string &settingsName = guid.empty() ? oldName : guid;
    const int nStored = VLIBCFileGetSection(VEXO_SHARE_RIGHT_MAP, settingsName.c_str(), &stored.p);
    if (nStored < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get section[%s] from /usr/vexo/etc/share_right.map, vexoerr=0x%04X",
                  settingsName.c_str(), VLIBCErrGet());
        return -1;
    }

    if (nStored == 0) {
        if (AddSection(guid.empty() ? newName.c_str() : guid.c_str(), settings.p) != 0) {
            return -1;
        }
        if (!guid.empty() && guid != newName) {
            if (VLIBCFileRemoveSection(VEXO_SHARE_RIGHT_MAP, newName.c_str()) < 0 ||
                AddSection(newName.c_str(), redirect.p) != 0) {
                return -1;
            }
        }
        return 0;
    }

    const char *indexed = VLIBCSzHashGetValue(stored.p, "indexed");
    if (media || (indexed && strcmp(indexed, "yes") == 0)) {
        if (VLIBCSzHashSetValue(&settings.p, "indexed", "yes") < 0) {
            return -1;
        }
    }
    if (newName != oldName && VLIBCFileRemoveSection(VEXO_SHARE_RIGHT_MAP, newName.c_str()) < 0) {
        return -1;
    }
    if (!guid.empty() && guid != oldName) {
        if (ReplaceSection(guid.c_str(), guid.c_str(), settings.p) != 0) {
            return -1;
        }
        return ReplaceSection(oldName.c_str(), newName.c_str(), redirect.p);
    }
    return ReplaceSection(oldName.c_str(), newName.c_str(), settings.p);
}
VLIBC_CATCH_ALL(-1)

namespace vexoshare {

// The section bodies of a file image by name, the first section's for a name.
static bool MapBatchIndex(const char *path, std::string &data,
                          std::unordered_map<std::string_view, std::string_view> &bodies) {
    std::vector<vlibc::SectionSpan> spans;
    bodies.clear();
    if (!vlibc::ReadSections(path, data, spans)) {
        return false;
    }
    for (const vlibc::SectionSpan &s : spans) {
        bodies.emplace(s.name, s.body);
    }
    return true;
}

bool MapBatch::LoadConf() {
    if (!confRead_ && !off_) {
        confRead_ = MapBatchIndex(VEXO_SHARE_SMB_CONF, conf_, confBodies_);
        off_ = !confRead_;
    }
    return confRead_;
}

bool MapBatch::LoadMap() {
    if (!mapRead_ && !off_) {
        mapRead_ = MapBatchIndex(VEXO_SHARE_RIGHT_MAP, map_, mapBodies_);
        off_ = !mapRead_;
    }
    return mapRead_;
}

bool MapBatch::Touches(std::string_view name) const { return written_.count(std::string(name)) != 0; }

void MapBatch::Direct(const char *szName, const VEXO_SHARE *pShare, const Report &report) {
    Write();
    report(VEXOShareMapSet(szName, pShare, nullptr));
    mapRead_ = false;
}

void MapBatch::Set(const char *szName, const VEXO_SHARE *pShare, Report report) try {
    // A rename, or a file that cannot be read, goes the single way.
    if (!szName || !*szName || !pShare || (pShare->szName && strcmp(szName, pShare->szName) != 0) || !LoadConf()) {
        return Direct(szName, pShare, report);
    }
    const std::string name = szName;
    const auto conf = confBodies_.find(name);
    OwnedHash settings, redirect, stored;
    if (conf == confBodies_.end() || !settings.p || !redirect.p || !stored.p ||
        vlibc::GetSectionPairs(conf->second, &settings.p) <= 0 ||
        VLIBCSzHashSetValue(&settings.p, "display name", szName) < 0) {
        return Direct(szName, pShare, report);
    }
    const bool removable = OnRemovableVolume(VLIBCSzHashGetValue(settings.p, "path"));
    if (!removable && VEXOShareNameIsRemovable(szName) != 1) {
        report(0);
        return;
    }
    if (access(VEXO_SHARE_RIGHT_MAP, F_OK) != 0 || !LoadMap()) {
        return Direct(szName, pShare, report);  // the map is made there
    }
    // A section that an earlier share writes is read after that write.
    if (Touches(name)) {
        Write();
        return Set(szName, pShare, std::move(report));
    }
    const auto body = [&](const std::string &section, std::string_view &out) {
        const auto it = mapBodies_.find(section);
        if (it == mapBodies_.end()) {
            return false;
        }
        out = it->second;
        return true;
    };
    std::string_view text;
    std::string guid;
    if (removable) {
        if (body(name, text) && vlibc::GetSectionPairs(text, &redirect.p) < 0) {
            return Direct(szName, pShare, report);
        }
        if (const char *found = VLIBCSzHashGetValue(redirect.p, "guid")) {
            guid = found;
        }
    }
    if (!guid.empty() && Touches(guid)) {
        Write();
        return Set(szName, pShare, std::move(report));
    }
    if (!guid.empty() && VLIBCSzHashSetValue(&redirect.p, "guid", guid.c_str()) < 0) {
        return Direct(szName, pShare, report);
    }
    const std::string &settingsName = guid.empty() ? name : guid;
    const bool have = body(settingsName, text);
    const int nStored = have ? vlibc::GetSectionPairs(text, &stored.p) : 0;

    // The writes, each a section set in place or added at the end.
    std::vector<std::pair<std::string, VLIBC_SZHASH **>> writes;
    if (nStored <= 0) {
        // A first entry: added, and a disk's redirect moved after it, which
        // the single way does.
        if (nStored < 0 || have || (!guid.empty() && guid != name)) {
            return Direct(szName, pShare, report);
        }
        writes.emplace_back(settingsName, &settings.p);
    } else {
        const char *indexed = VLIBCSzHashGetValue(stored.p, "indexed");
        if ((pShare->status & VEXO_SHARE_STATUS_MEDIAINDEX) || (indexed && strcmp(indexed, "yes") == 0)) {
            if (VLIBCSzHashSetValue(&settings.p, "indexed", "yes") < 0) {
                return Direct(szName, pShare, report);
            }
        }
        if (!guid.empty() && guid != name) {
            writes.emplace_back(guid, &settings.p);
            writes.emplace_back(name, &redirect.p);
        } else {
            writes.emplace_back(name, &settings.p);
        }
    }
    // The share's writes join the others whole, or not at all.
    std::vector<std::pair<std::string, std::unique_ptr<OwnedHash>>> owned;
    for (auto &[section, hash] : writes) {
        owned.emplace_back(section, std::make_unique<OwnedHash>());
        std::swap(owned.back().second->p, *hash);
    }
    // Room made before anything is taken in, so that nothing below throws;
    // grown by doubling, never by the one entry, so that a run of shares
    // moves each entry a bounded number of times.
    auto room = [](auto &v, size_t more) {
        if (v.capacity() - v.size() < more) {
            v.reserve(std::max(v.size() + more, 2 * v.capacity()));
        }
    };
    room(waiting_, 1);
    room(writes_, owned.size());
    try {
        for (const auto &[section, hash] : owned) {
            written_.insert(section);  // none there yet: each was looked for
        }
    } catch (...) {
        for (const auto &[section, hash] : owned) {
            written_.erase(section);
        }
        throw;
    }
    for (auto &entry : owned) {
        writes_.push_back(std::move(entry));
    }
    waiting_.push_back({name, pShare, std::move(report)});
} catch (...) {
    Direct(szName, pShare, report);
}

void MapBatch::Flush() {
    Write();
    confRead_ = false;
}

void MapBatch::Write() {
    mapRead_ = false;
    if (waiting_.empty()) {
        return;
    }
    std::vector<std::pair<std::string, const VLIBC_SZHASH *>> sections;
    sections.reserve(writes_.size());
    for (const auto &[section, hash] : writes_) {
        sections.emplace_back(section, hash->p);
    }
    // A failed write leaves the map for each share's own change, which then
    // gives each its result and error.
    const bool written = vlibc::SetSections(VEXO_SHARE_RIGHT_MAP, sections, kLineFormat) >= 0;
    std::vector<Waiting> waiting;
    waiting.swap(waiting_);
    writes_.clear();
    written_.clear();
    for (Waiting &w : waiting) {
        w.report(written ? 0 : VEXOShareMapSet(w.name.c_str(), w.share, nullptr));
    }
}

}  // namespace vexoshare
