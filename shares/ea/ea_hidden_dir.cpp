// The hidden folder names that copies and listings skip.
#include <strings.h>

#include <string>

#include "vexo/ea.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

// Compares names, ignoring case, with one small table, which also supplies the list handed to
// callers.
VLIBC_UNIT("ea_hidden_dir");

namespace {

constexpr const char *kHiddenDirs[] = {VEXO_EA_DIR, VEXO_EA_TMP_DIR};

}  // namespace

extern "C" int EAIsHiddenDir(const char *szName) try {
    if (!szName) {
        return -1;
    }
    std::string name(szName);
    // Only an absolute path is cut to its last component: "/volume1/@eaDir//" is tested as
    // "@eaDir", but "a/@eaDir" is compared whole and gives 0. "/" has no component and gives -1.
    if (name[0] == '/') {
        while (name.size() > 1 && name.back() == '/') {
            name.pop_back();
        }
        const size_t slash = name.rfind('/');
        name.erase(0, slash + 1);
        if (name.empty()) {
            VLIBC_ERR(VEXO_E_EA_NOCOMPONENT);
            return -1;
        }
    }
    // A name added to kHiddenDirs must begin with "@" or ".", or this test returns before the
    // comparison.
    if (name[0] != '@' && name[0] != '.') {
        return 0;
    }
    for (const char *szHidden : kHiddenDirs) {
        if (strcasecmp(name.c_str(), szHidden) == 0) {
            return 1;
        }
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int EAIsHiddenName(const char *szName) {
    if (!szName) {
        return -1;
    }
    // A leading "/" ends here with 0, so paths are not reduced as in EAIsHiddenDir.
    if (szName[0] != '@' && szName[0] != '.') {
        return 0;
    }
    return EAIsHiddenDir(szName);
}

extern "C" int EAHiddenDirListGet(VLIBC_SZLIST **ppList) {
    for (const char *szHidden : kHiddenDirs) {
        if (VLIBCSzListPush(ppList, szHidden) < 0) {
            return -1;
        }
    }
    return 0;
}
