// Domain lookups that the account caches ask: the expiry of a cache's domain
// entries and the stored form of a domain user's name; the web file manager's
// cached domain share answers.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "vexo/wins.h"
#include "vlibc/bdb.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("win_domain");

namespace {

constexpr char kExpireTimeKey[] = "#VEXO@EXPIRE@TIME";  // stored without its NUL
constexpr uint32_t kFreshSeconds = 300;

// Frees what sqlite3_mprintf made.
struct SqliteText {
    char *sz;
    ~SqliteText() { sqlite3_free(sz); }
};

struct Statement {
    sqlite3_stmt *p = nullptr;
    ~Statement() { sqlite3_finalize(p); }
};

}  // namespace

extern "C" int VEXOWinBdbExpireTimeGet(VLIBC_BDB *pBdb, void **ppData) {
    if (!pBdb || !ppData || *ppData) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    size_t cb = 0;
    if (VLIBCBdbGet(pBdb, kExpireTimeKey, sizeof kExpireTimeKey - 1, ppData, &cb) != 0) {
        return -1;
    }
    // A value of another length is not a time.
    if (cb != 4) {
        VLIBCBdbDataFree(*ppData);
        *ppData = nullptr;
        VLIBC_ERR(VLIBC_E_BDB_GET);
        return -1;
    }
    return 0;
}

extern "C" int VEXOWinBdbIsNeedToRebuild(VLIBC_BDB *pBdb) {
    if (!pBdb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    vlibc::UniqueMalloc<void> value;
    if (VEXOWinBdbExpireTimeGet(pBdb, value.addr()) != 0) {
        return VLIBCErrGet() == VLIBC_E_NOTFOUND;
    }
    const auto *p = static_cast<const unsigned char *>(value.get());
    const uint32_t built = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    // Unsigned: a time ahead of the clock is as stale as an old one.
    return static_cast<uint32_t>(time(nullptr)) - built > kFreshSeconds;
}

extern "C" int VEXOWinDbCheckDomainUserExist(sqlite3 *pDomainDb, const char *szName, char *szRealName,
                                             int cbRealName) try {
    VLIBC_CHECK_ARG(((void *)0) != pDomainDb, -1);
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    VLIBC_CHECK_ARG(((void *)0) != szRealName, -1);
    VLIBC_CHECK_ARG(0 < cbRealName, -1);
    const char *slash = strchr(szName, '\\');
    if (!slash) {
        return 0;
    }
    // The domain is an identifier and the name a bound value: neither is ever SQL text.
    const std::string domain(szName, static_cast<size_t>(slash - szName));
    SqliteText sql{sqlite3_mprintf("SELECT Name FROM \"%w\" WHERE Name=?1 COLLATE NOCASE", domain.c_str())};
    if (!sql.sz) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return 0;
    }
    Statement stmt;
    if (sqlite3_prepare_v2(pDomainDb, sql.sz, -1, &stmt.p, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(stmt.p, 1, szName, -1, SQLITE_STATIC) != SQLITE_OK) {
        if (sqlite3_errcode(pDomainDb) == SQLITE_NOMEM) {
            VLIBC_ERR(VLIBC_E_NOMEM);
        }
        VLIBC_LOG(LOG_ERR, "get table error: %s\n", sqlite3_errmsg(pDomainDb));
        return 0;
    }
    int rc = sqlite3_step(stmt.p);
    if (rc == SQLITE_DONE) {
        VLIBC_ERR(VEXO_E_NOUSER);
        return 0;
    }
    const unsigned char *stored = rc == SQLITE_ROW ? sqlite3_column_text(stmt.p, 0) : nullptr;
    if (!stored) {
        VLIBC_LOG(LOG_ERR, "get table error: %s\n", sqlite3_errmsg(pDomainDb));
        return 0;
    }
    const size_t len = strlen(reinterpret_cast<const char *>(stored));
    if (len >= static_cast<size_t>(cbRealName)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    memcpy(szRealName, stored, len + 1);
    return 1;
} VLIBC_CATCH_ALL(-1)

// The folder is another program's under /tmp: a link planted there is not
// followed into some other folder.
extern "C" int VEXOWinClearValidShareCache(void) {
    // path-ok: no link (O_DIRECTORY never blocks)
    vlibc::UniqueFd fd(open(VEXO_WEBFM_CACHE_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::unique_ptr<DIR, int (*)(DIR *)> dir(fd ? fdopendir(fd.get()) : nullptr, closedir);
    if (!dir) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    fd.release();  // the folder stream owns it now
    while (const struct dirent *e = readdir(dir.get())) {
        if (strstr(e->d_name, "webfm.domain.validshare")) {
            unlinkat(dirfd(dir.get()), e->d_name, 0);
        }
    }
    return 0;
}
