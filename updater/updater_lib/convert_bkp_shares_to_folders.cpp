// Turns the share list of every task of a backup settings file into a
// folder list: bkp_shares=photo,music becomes bkp_folders=/photo:/music.
#include <stdio.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "updater_lib_internal.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

UPDLIB_UNIT();

namespace {

// The longest folder list, its leading "/" included.
constexpr size_t kFoldersMax = 4093;

// The task's pairs with the folder list in place of the share list; false
// when the section has neither list or the folder list is too long.
bool ConvertSection(VLIBC_SZHASH **ppHash) {
    if (!VLIBCSzHashGetValue(*ppHash, "bkp_folders")) {
        const char *shares = VLIBCSzHashGetValue(*ppHash, "bkp_shares");
        if (!shares) {
            return false;
        }
        std::string folders;
        if (*shares) {
            folders.push_back('/');
            for (const char *p = shares; *p; ++p) {
                if (*p == ',') {
                    folders.push_back(':');
                    folders.push_back('/');
                } else {
                    folders.push_back(*p);
                }
            }
        }
        if (folders.size() > kFoldersMax || VLIBCSzHashSetValue(ppHash, "bkp_folders", folders.c_str()) < 0) {
            return false;
        }
    }
    VLIBCSzHashRemoveKey(*ppHash, "bkp_shares");
    return true;
}

struct BkpHashFree {
    void operator()(VLIBC_SZHASH *h) const { VLIBCSzHashFree(h); }
};

}  // namespace

extern "C" int ConvertBkpSharesToFolders(const char *szFile) try {
    if (!szFile || VLIBCFileExist(szFile) != 1) {  // path-ok: root's own backup task file the row names
        return 0;
    }
    // The file is read once; each section is converted from that image (a
    // name met again from what its first conversion wrote), and the sections
    // converted are written in one rewrite, also when a later one fails.
    std::string data;
    std::vector<vlibc::SectionSpan> sections;
    if (!vlibc::ReadSections(szFile, data, sections) || sections.empty()) {
        return 0;
    }
    std::vector<std::unique_ptr<VLIBC_SZHASH, BkpHashFree>> hashes;
    std::vector<std::pair<std::string, const VLIBC_SZHASH *>> writes;
    std::unordered_map<std::string, std::string> written;  // name -> its text once written
    bool ok = true;
    for (const vlibc::SectionSpan &span : sections) {
        const std::string section(span.name);
        std::unique_ptr<VLIBC_SZHASH, BkpHashFree> hash(VLIBCSzHashAlloc(1024));
        if (!hash) {
            UPDLIB_LOG("Out of memory");
            ok = false;
            break;
        }
        std::string_view body = span.body;
        if (auto it = written.find(section); it != written.end()) {
            body = vlibc::SectionTextBody(it->second);
        }
        VLIBC_SZHASH *h = hash.release();
        ok = vlibc::GetSectionPairs(body, &h) >= 0 && ConvertSection(&h);
        hash.reset(h);
        std::string text;
        if (!ok || !vlibc::AppendSection(text, section.c_str(), hash.get(), updlib::kBackupLineFormat)) {
            ok = false;
            break;
        }
        written[section] = std::move(text);
        writes.emplace_back(section, hash.get());
        hashes.push_back(std::move(hash));
    }
    if ((!writes.empty() && vlibc::SetSections(szFile, writes, updlib::kBackupLineFormat) < 0) || !ok) {
        UPDLIB_LOG("Fail to convert bkp_share to bkp_folder in %s", szFile);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
