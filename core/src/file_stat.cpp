// The extended stat functions and the birth-time getter.
#include <stddef.h>

#include "file_stat_internal.h"
#include "platform/xstat.h"
#include "vlibc/xstat.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_stat");

// Flags are handed to the platform layer unconverted, so the public values must equal its own.
static_assert(VEXOST_BASIC == platform::kXstatBasic && VEXOST_EXTRA == platform::kXstatAttrWords &&
              VEXOST_BIRTHTIME == platform::kXstatBirthTime && VEXOST_IS_CASELESS == platform::kXstatCaseless);
// OutOf passes attr as a bare pointer without a length, so both sides must agree on the number of
// words.
static_assert(sizeof(VEXOSTAT::attr) / sizeof(VEXOSTAT::attr[0]) == platform::kXstatAttrWordCount);
static_assert(VEXOST_DOS_ARCHIVE == platform::kDosArchive && VEXOST_DOS_HIDDEN == platform::kDosHidden &&
              VEXOST_DOS_SYSTEM == platform::kDosSystem);

namespace vlibc {

namespace {

// Signed comparison by seconds, then nanoseconds.
bool Earlier(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

// With ctime 500, mtime 300 and atime 400 the result is 300. With atime 0 the earliest is 0, which
// counts as no time, and the result is again 300. When the earlier of ctime and mtime is itself 0
// or -1, it is returned all the same, so a caller can still get such a value.
struct timespec FileBirthTimeFallback(const struct timespec &atime, const struct timespec &mtime,
                                      const struct timespec &ctime) {
    struct timespec changeOrModify = Earlier(ctime, mtime) ? ctime : mtime;
    struct timespec earliest = Earlier(changeOrModify, atime) ? changeOrModify : atime;
    if (earliest.tv_sec == 0 || earliest.tv_sec == -1) {
        return changeOrModify;
    }
    return earliest;
}

}  // namespace vlibc

namespace {

// Only the seconds decide; the nanoseconds are not looked at.
bool Missing(const struct timespec &t) { return t.tv_sec == 0 || t.tv_sec == -1; }

// The record must already hold the standard times, so it has to come from a stat with
// VEXOST_BASIC.
struct timespec Fallback(const VEXOSTAT &st) {
    return vlibc::FileBirthTimeFallback(st.st.st_atim, st.st.st_mtim, st.st.st_ctim);
}

// The result points into *pSt, so the platform call fills the record in place.
platform::XstatOut OutOf(VEXOSTAT *pSt) { return {&pSt->st, &pSt->birthtime, pSt->attr}; }

// The stat call and the birth-time fallback.  call(flags, record) is the
// extended stat; when the birth time is missing and the standard fields were
// not asked for, they are read into a temporary record with the flags
// VEXOST_BASIC (plus the caseless bit of flags).
template <typename Call>
int StatAndFallback(Call call, int flags, VEXOSTAT *pSt) {
    if (call(flags, pSt) != 0) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    // The fallback runs only when the birth time was asked for; otherwise the field stays as the
    // call left it.
    if ((flags & VEXOST_BIRTHTIME) && Missing(pSt->birthtime)) {
        if (flags & VEXOST_BASIC) {
            pSt->birthtime = Fallback(*pSt);
        } else {
            // The caller did not ask for the standard fields, so they are read into tmp and only
            // the derived time reaches pSt. When this second call fails, the whole stat fails,
            // although the first one has succeeded.
            VEXOSTAT tmp{};
            if (call(VEXOST_BASIC | (flags & VEXOST_IS_CASELESS), &tmp) != 0) {
                VLIBC_ERR(VLIBC_E_READ);
                return -1;
            }
            pSt->birthtime = Fallback(tmp);
        }
    }
    return 0;
}

// The lambda holds path and link, so a second read for the fallback treats a symbolic link just as
// the first did.
int PathStat(const char *path, platform::XstatLink link, int flags, VEXOSTAT *pSt) {
    return StatAndFallback(
        // path-ok: the caller's path: every caller of the stat calls is checked
        [&](int f, VEXOSTAT *rec) { return platform::XstatPath(path, link, f, OutOf(rec)); }, flags, pSt);
}

}  // namespace

extern "C" int VLIBCFileStat(const char *szFilePath, int flags, VEXOSTAT *pSt) try {
    VLIBC_CHECK_ARG(((void *)0) != szFilePath, -1);
    VLIBC_CHECK_ARG(((void *)0) != pSt, -1);
    // Caseless lookup has its own entry points, which add this bit themselves.
    VLIBC_CHECK_ARG(!(flags & VEXOST_IS_CASELESS), -1);
    return PathStat(szFilePath, platform::XstatLink::kFollow, flags, pSt);
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCFileLStat(const char *szFilePath, int flags, VEXOSTAT *pSt) try {
    VLIBC_CHECK_ARG(((void *)0) != szFilePath, -1);
    VLIBC_CHECK_ARG(((void *)0) != pSt, -1);
    VLIBC_CHECK_ARG(!(flags & VEXOST_IS_CASELESS), -1);
    return PathStat(szFilePath, platform::XstatLink::kNoFollow, flags, pSt);
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCFileFStat(int fd, int flags, VEXOSTAT *pSt) {
    VLIBC_CHECK_ARG(0 <= fd, -1);
    VLIBC_CHECK_ARG(NULL != pSt, -1);
    // An open descriptor involves no name to match, so the caseless flag is reported as not
    // supported, where the path calls report a bad argument.
    if (flags & VEXOST_IS_CASELESS) {
        VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        return -1;
    }
    return StatAndFallback([&](int f, VEXOSTAT *rec) { return platform::XstatFd(fd, f, OutOf(rec)); }, flags,
                           pSt);
}

extern "C" int VLIBCFileCaselessStat(const char *szFilePath, int flags, VEXOSTAT *pSt) try {
    VLIBC_CHECK_ARG(((void *)0) != szFilePath, -1);
    VLIBC_CHECK_ARG(NULL != pSt, -1);
    // The bit is added to the caller's flags here, and StatAndFallback keeps it for its second
    // read.
    return PathStat(szFilePath, platform::XstatLink::kFollow, flags | VEXOST_IS_CASELESS, pSt);
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCFileCaselessLStat(const char *szFilePath, int flags, VEXOSTAT *pSt) try {
    VLIBC_CHECK_ARG(((void *)0) != szFilePath, -1);
    VLIBC_CHECK_ARG(NULL != pSt, -1);
    return PathStat(szFilePath, platform::XstatLink::kNoFollow, flags | VEXOST_IS_CASELESS, pSt);
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCFileBirthTimeGet(const char *szFilePath, const VEXOSTAT *pSt, int bCaseless,
                                     struct timespec *pTimeSpec) try {
    VLIBC_CHECK_ARG(((void *)0) != szFilePath, -1);
    VLIBC_CHECK_ARG(NULL != pTimeSpec, -1);
    // When pSt is given, its times serve the fallback and only the birth time is read. Without it,
    // the standard fields come in the same call, so no second stat is needed. Only the value 1 of
    // bCaseless turns on caseless lookup.
    int flags = VEXOST_BIRTHTIME | (bCaseless == 1 ? VEXOST_IS_CASELESS : 0) | (pSt ? 0 : VEXOST_BASIC);
    // Zeroed, so a birth time the call does not fill in counts as missing.
    VEXOSTAT local{};
    // path-ok: the caller's path: every caller of the stat calls is checked
    if (platform::XstatPath(szFilePath, platform::XstatLink::kFollow, flags, OutOf(&local)) != 0) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    *pTimeSpec = Missing(local.birthtime) ? Fallback(pSt ? *pSt : local) : local.birthtime;
    return 0;
} VLIBC_CATCH_ALL(-1)
