// The data-scrubbing marker of a space: "/.scrubbing" and ".<component>" for each component of
// the space's path.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vexo/raid.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_data_scrubbing");

extern "C" int VEXORaidGenDataScrubbingFilePath(const char *szSpacePath, char *szBuf, int cbBuf) try {
    if (!szSpacePath || !szBuf || cbBuf < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *parts = VLIBCSzListAlloc(64);
    vlibc::ScopeExit freeParts([&] { VLIBCSzListFree(parts); });
    if (!parts || VLIBCStrTok(szSpacePath, "/", &parts) < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char *path = nullptr;
    int cbPath = 0;
    vlibc::ScopeExit freePath([&] { free(path); });
    if (VLIBCStrCat(&path, &cbPath, "/.scrubbing") != 0) {
        return -1;
    }
    for (int i = 0; i < parts->nItem; ++i) {
        const char *part = VLIBCSzListGet(parts, i);
        if (!*part || (i == 0 && strncmp(part, "dev", 3) == 0)) {
            continue;
        }
        if (VLIBCStrCat(&path, &cbPath, ".") != 0 || VLIBCStrCat(&path, &cbPath, part) != 0) {
            return -1;
        }
    }
    // The path and its NUL must fit: a cut marker path would name another file.
    if (strlen(path) >= size_t(cbBuf)) {
        return -1;
    }
    snprintf(szBuf, size_t(cbBuf), "%s", path);
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXORaidRemoveDataScrubbing(const char *szSpacePath) try {
    if (!szSpacePath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char path[4095];
    if (VEXORaidGenDataScrubbingFilePath(szSpacePath, path, sizeof path) != 0) {
        return -1;
    }
    if (VLIBCFileExist(path)) {  // path-ok: a marker file in root's own folder
        unlink(path);  // path-ok: a marker file in root's own /
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
