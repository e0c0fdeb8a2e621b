// Turns the share list of every task of a backup settings file into a
// folder list: bkp_shares=photo,music becomes bkp_folders=/photo:/music.
#include "updater_lib_internal.h"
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

}  // namespace

extern "C" int ConvertBkpSharesToFolders(const char *szFile) try {
    if (!szFile || VLIBCFileExist(szFile) != 1) {
        return 0;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    vlibc::ScopeExit freeAll([&hash, &list] {
        VLIBCSzHashFree(hash);
        VLIBCSzListFree(list);
    });
    if (!hash || !list) {
        UPDLIB_LOG("Out of memory");
        return -1;
    }
    if (VLIBCFileEnumSection(szFile, &list) <= 0) {
        return 0;
    }
    for (int i = 0; i < list->nItem; ++i) {
        const char *section = VLIBCSzListGet(list, i);
        if (VLIBCFileGetSection(szFile, section, &hash) < 0 || !ConvertSection(&hash) ||
            VLIBCFileSetSection(szFile, section, nullptr, hash, updlib::kBackupLineFormat) < 0) {
            UPDLIB_LOG("Fail to convert bkp_share to bkp_folder in %s", szFile);
            return -1;
        }
        VLIBCSzHashClear(hash);
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
