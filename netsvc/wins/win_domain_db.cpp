// The SQLite databases of the domain lists: one table of names per domain.
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vexo/wins.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "win_internal.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("win_domain_db");

namespace {

struct DbText {
    char *sz;
    ~DbText() { sqlite3_free(sz); }
};

struct DbStatement {
    sqlite3_stmt *p = nullptr;
    ~DbStatement() { sqlite3_finalize(p); }
};

struct Database {
    sqlite3 *p = nullptr;
    ~Database() { Close(); }
    int Close() { return sqlite3_close(std::exchange(p, nullptr)); }
};

bool Exec(sqlite3 *db, const char *sql) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        VLIBC_LOG(LOG_ERR, "SQL error: %s", message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        VLIBC_ERR(VLIBC_E_WRITE);
        return false;
    }
    return true;
}

// A statement with the names quoted as identifiers: the same table and index
// names as quoted strings would give, with no way for a name to end the quote.
bool ExecNamed(sqlite3 *db, const char *fmt, const char *a, const char *b = nullptr) {
    DbText sql{sqlite3_mprintf(fmt, a, b)};
    if (!sql.sz) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    return Exec(db, sql.sz);
}

void LogSqlError(sqlite3 *db) {
    VLIBC_LOG(LOG_ERR, "SQL error: %s", sqlite3_errmsg(db));
    VLIBC_ERR(sqlite3_errcode(db) == SQLITE_NOMEM ? VLIBC_E_NOMEM : VLIBC_E_WRITE);
}

// One domain's table from its list file, in one transaction: a row per line,
// each without its last two characters (the mark the tool prints after a
// name, and the newline).
bool AddDomainTable(sqlite3 *db, int type, const char *domain) {
    const std::string listPath = netsvc::ListPath(type, domain);
    // path-ok: a domain list in root's own /usr/vexo/etc
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(listPath.c_str());
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    if (!Exec(db, "BEGIN TRANSACTION;") ||
        !ExecNamed(db, "CREATE TABLE \"%w\"(Id INTEGER PRIMARY KEY,Name VARCHAR(20) COLLATE NOCASE);", domain)) {
        return false;
    }
    DbText insert{sqlite3_mprintf("INSERT INTO \"%w\" ('Id', 'Name') VALUES (null, ?1);", domain)};
    if (!insert.sz) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    DbStatement stmt;
    if (sqlite3_prepare_v2(db, insert.sz, -1, &stmt.p, nullptr) != SQLITE_OK) {
        LogSqlError(db);
        return false;
    }
    vlibc::UniqueMalloc<char> line;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(line.addr(), &cap, fp.get())) > 0) {
        // A line of one character holds no name.
        if (line.get()[0] == '\n' || len < 2) {
            continue;
        }
        if (sqlite3_bind_text(stmt.p, 1, line.get(), static_cast<int>(len - 2), SQLITE_STATIC) != SQLITE_OK ||
            sqlite3_step(stmt.p) != SQLITE_DONE || sqlite3_reset(stmt.p) != SQLITE_OK) {
            LogSqlError(db);
            return false;
        }
    }
    // A list cut by a read error never builds the database in place of the one there.
    if (ferror(fp.get())) {
        VLIBC_ERR(VLIBC_E_READ);
        return false;
    }
    const std::string index = std::string(domain) + "_Index";
    return ExecNamed(db, "CREATE INDEX \"%w\" on \"%w\"('Name');", index.c_str(), domain) && Exec(db, "COMMIT;");
}

}  // namespace

extern "C" int VEXOWinBuildDomainDB(int iType) try {
    if (iType != 0 && iType != 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string finalPath = iType == 0 ? VEXO_DOMAIN_USER_DB : VEXO_DOMAIN_GROUP_DB;
    const std::string workPath = finalPath + "." + std::to_string(static_cast<unsigned>(getpid()));
    const std::string journal = workPath + "-journal";
    bool built = false;
    vlibc::ScopeExit cleanUp([&] {
        if (!built) {
            unlink(workPath.c_str());  // path-ok: root's own /usr/vexo/etc
        }
        unlink(journal.c_str());  // path-ok: root's own /usr/vexo/etc
    });
    // A file left by an earlier process of this id is not built on.
    unlink(workPath.c_str());  // path-ok: root's own /usr/vexo/etc
    unlink(journal.c_str());  // path-ok: root's own /usr/vexo/etc

    Database db;
    // path-ok: a work file of this process, removed first
    if (sqlite3_open_v2(workPath.c_str(), &db.p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        VLIBC_LOG(LOG_ERR, "Can't open database: %s", db.p ? sqlite3_errmsg(db.p) : "out of memory");
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    VLIBC_SZLIST *domains = VLIBCSzListAlloc(512);
    if (!domains) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeDomains([&] { VLIBCSzListFree(domains); });
    if (VEXOWinTrustDomainListGet(&domains) != 0) {
        return -1;
    }
    for (int i = 0; i < domains->nItem; ++i) {
        const char *domain = VLIBCSzListGet(domains, i);
        if (!netsvc::IsDomainFileName(domain)) {
            VLIBC_LOG(LOG_ERR, "domain [%s] cannot name a list file, skipped", domain);
            continue;
        }
        if (!AddDomainTable(db.p, iType, domain)) {
            return -1;
        }
    }
    if (db.Close() != SQLITE_OK) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    if (rename(workPath.c_str(), finalPath.c_str()) != 0) {  // path-ok: root's own /usr/vexo/etc
        VLIBC_LOG(LOG_ERR, "fail mv %s %s", workPath.c_str(), finalPath.c_str());
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    built = true;
    return 0;
} VLIBC_CATCH_ALL(-1)
