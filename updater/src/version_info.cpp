// Version records of an installed system and of a patch, and the test of a
// patch against a system.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <limits>

#include "updt_internal.h"
#include "vexo/updater.h"
#include "vlibc/file.h"

namespace {

// A version file holds a dozen short lines, well under 1 KiB: a file larger
// than this is no version file and is not read at all (a huge one would be read
// whole once for every key).
constexpr off_t kVersionMax = 64 * 1024;

bool TooLarge(const char *szPath) {
    struct stat st;
    // path-ok: a VERSION file of root's own (the running system's or the patch's)
    return stat(szPath, &st) == 0 && st.st_size > kVersionMax;
}

// One value of a key=value file into buf: false when the key is missing, has
// no value or its value does not fit (the read gives 0 or less).
template <size_t N>
bool ReadKey(const char *szFile, const char *szKey, char (&buf)[N]) {
    buf[0] = '\0';
    // path-ok: a VERSION file of root's own (the running system's or the patch's)
    return VLIBCFileGetKeyValue(szFile, szKey, buf, int(N), 0) > 0;
}

// The value's leading decimal number, 0 when it has none.
int64_t ParseNumber(const char *sz) { return strtoll(sz, nullptr, 10); }

int32_t ParseInt32(const char *sz) {
    int64_t v = ParseNumber(sz);
    if (v > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return int32_t(v);
}

int32_t VersionOf(int32_t major, int32_t minor) { return major * 100 + minor % 100; }

// The numbers both records share, from their texts.
template <typename Record>
void SetVersionNumbers(Record *pInfo, const char *szMajor, const char *szMinor, const char *szPhase,
                       const char *szBuild) {
    pInfo->majorversion = ParseInt32(szMajor);
    pInfo->minorversion = ParseInt32(szMinor);
    pInfo->buildphase = ParseInt32(szPhase);
    pInfo->buildnumber = ParseInt32(szBuild);
    pInfo->version = VersionOf(pInfo->majorversion, pInfo->minorversion);
}

// "%s/%s" of a root and a name in a buffer of N bytes; false when it does not
// fit (a cut path would name another file).
template <size_t N>
bool JoinPath(char (&buf)[N], const char *szRoot, const char *szName) {
    int n = snprintf(buf, N, "%s/%s", szRoot, szName);
    return n >= 0 && size_t(n) < N;
}


}  // namespace

extern "C" int SysInfoGet(const char *szRoot, UPDT_VERSION_INFO *pInfo, int *pErr) {
    if (!szRoot || !pInfo || !pErr) {
        UPDT_ERR_LOG("bad parameters");
        return -1;
    }
    char szInfoConf[128];
    char szVersion[128];
    const bool infoFits = JoinPath(szInfoConf, szRoot, "/etc.defaults/vexoinfo.conf");
    const bool versionFits = JoinPath(szVersion, szRoot, "/etc.defaults/VERSION");

    char szUnique[33];
    if (!infoFits || !ReadKey(szInfoConf, "unique", szUnique)) {
        UPDT_ERR_LOG("fail to read company in %s", szInfoConf);
        *pErr = UPDT_ERR_READ_MOD;
        return -1;
    }

    char szMajor[5];
    char szMinor[5];
    char szPhase[17];
    char szBuild[9];
    if (!versionFits || TooLarge(szVersion) || !ReadKey(szVersion, "majorversion", szMajor)) {
        UPDT_ERR_LOG("fail to read major version in %s", szVersion);
        *pErr = UPDT_ERR_READ_VER;
        return -1;
    }
    if (!ReadKey(szVersion, "minorversion", szMinor)) {
        UPDT_ERR_LOG("fail to read minor version in %s", szVersion);
        *pErr = UPDT_ERR_READ_VER;
        return -1;
    }
    if (!ReadKey(szVersion, "buildphase", szPhase)) {
        UPDT_ERR_LOG("fail to read buildphase in %s", szVersion);
        *pErr = UPDT_ERR_READ_VER;
        return -1;
    }
    if (!ReadKey(szVersion, "buildnumber", szBuild)) {
        UPDT_ERR_LOG("fail to read buildnumber in %s", szVersion);
        *pErr = UPDT_ERR_READ_VER;
        return -1;
    }

    memset(pInfo, 0, sizeof(*pInfo));
    SetVersionNumbers(pInfo, szMajor, szMinor, szPhase, szBuild);
    snprintf(pInfo->unique, sizeof(pInfo->unique), "%s", szUnique);

    if (pInfo->buildnumber == 0 || pInfo->version < 100) {
        UPDT_ERR_LOG("bad buildnumber or version of system in [%s]: %s, %s, %s", szRoot, szBuild, szMajor,
                     szMinor);
        *pErr = UPDT_ERR_READ_VER;
        return -1;
    }
    return 0;
}

extern "C" int PatchInfoGet(const char *szDir, UPDT_PATCH_INFO *pInfo, int *pErr) {
    if (!szDir || !pInfo || !pErr) {
        UPDT_ERR_LOG("bad parameters");
        return -1;
    }
    char szPath[512];
    struct stat st;
    // path-ok: a VERSION file of root's own (the running system's or the patch's)
    if (!JoinPath(szPath, szDir, "VERSION") || stat(szPath, &st) != 0 || st.st_size == 0 ||
        st.st_size > kVersionMax || !S_ISREG(st.st_mode) || !(st.st_mode & S_IRUSR)) {
        UPDT_ERR_LOG("the file [%s]", szPath);
        *pErr = UPDT_ERR_READ_PATCH_VER;
        return -1;
    }

    char szUnique[33];
    if (!ReadKey(szPath, "unique", szUnique)) {
        *pErr = UPDT_ERR_READ_PATCH_MOD;
        return -1;
    }

    char szMajor[5];
    char szMinor[5];
    char szPhase[17];
    char szBuild[9];
    char szExtract[128];
    char szPackage[128];
    char szIndexDb[128];
    const char *szMissing = nullptr;
    if (!ReadKey(szPath, "majorversion", szMajor)) {
        szMissing = "Fail to read new major version";
    } else if (!ReadKey(szPath, "minorversion", szMinor)) {
        szMissing = "Fail to read new minor version";
    } else if (!ReadKey(szPath, "buildphase", szPhase)) {
        szMissing = "Fail to read new build phase";
    } else if (!ReadKey(szPath, "buildnumber", szBuild)) {
        szMissing = "Fail to read new build number";
    } else if (!ReadKey(szPath, "extractsize", szExtract)) {
        szMissing = "Fail to get patch size";
    } else if (!ReadKey(szPath, "packageextractsize", szPackage)) {
        szMissing = "Fail to get package size";
    } else if (!ReadKey(szPath, "indexdbextractsize", szIndexDb)) {
        szMissing = "Fail to get indexdb size";
    }
    if (szMissing) {
        UPDT_ERR_LOG("%s", szMissing);
        *pErr = UPDT_ERR_READ_PATCH_VER;
        return -1;
    }

    memset(pInfo, 0, sizeof(*pInfo));
    SetVersionNumbers(pInfo, szMajor, szMinor, szPhase, szBuild);
    pInfo->extractsize = ParseNumber(szExtract);
    pInfo->packageextractsize = ParseNumber(szPackage);
    pInfo->indexdbextractsize = ParseNumber(szIndexDb);
    snprintf(pInfo->unique, sizeof(pInfo->unique), "%s", szUnique);

    if (pInfo->buildnumber == 0 || pInfo->version < 100) {
        UPDT_ERR_LOG("bad buildnumber or version of patch in [%s]: %s, %s, %s", szPath, szBuild, szMajor, szMinor);
        *pErr = UPDT_ERR_READ_PATCH_VER;
        return -1;
    }
    return 0;
}

extern "C" int VersionCheck(const UPDT_VERSION_INFO *pSys, const UPDT_PATCH_INFO *pPatch, int fSkipMinimum,
                            int fOnDisk, int *pErr) {
    if (!pSys || !pPatch || !pErr) {
        UPDT_ERR_LOG("bad parameters");
        return -1;
    }
    if (pSys->majorversion < 2 || pPatch->majorversion < 2) {
        UPDT_ERR_LOG("orgMajorVersion=%d, patch version: %d", pSys->majorversion, pPatch->majorversion);
        *pErr = UPDT_ERR_PATCH;
        return -1;
    }
    if (!fSkipMinimum && pSys->version < 400) {
        UPDT_ERR_LOG("orgKXMVersion=%d", pSys->version);
        updt::ExtraMsgSet(pSys->version <= 200 ? "Please upgrade to KXM 2.2 first."
                                               : "Please upgrade to KXM 4.0 first.");
        *pErr = UPDT_ERR_TOO_OLD;
        return -1;
    }
    const bool newEnough =
        fOnDisk ? pPatch->buildnumber >= pSys->buildnumber : pPatch->buildnumber > pSys->buildnumber;
    UPDT_ERR_LOG("orgBuildNumber = %d, newBuildNumber=%d", pSys->buildnumber, pPatch->buildnumber);
    if (!newEnough) {
        *pErr = UPDT_ERR_VERSION;
        return -1;
    }
    char szLine[256];
    snprintf(szLine, sizeof(szLine), "Upgrade from version %d.%d.%d.%d to version %d.%d.%d.%d", pSys->majorversion,
             pSys->minorversion, pSys->buildphase, pSys->buildnumber, pPatch->majorversion, pPatch->minorversion,
             pPatch->buildphase, pPatch->buildnumber);
    UpdateLogAppend(szLine);
    return 0;
}
