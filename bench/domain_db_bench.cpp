// The database of domain users for a domain of 100,000 users: the library's
// build from domain_list and the list file, against the same rows inserted by
// plain SQLite calls (one prepared statement in one transaction, the same
// table and index, the same temporary file and rename) in the same run.  The
// files live at fixed paths, so both sides run in the test sandbox (see
// sandbox_bench.h).
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>

#include "bench_report.h"
#include "sandbox_bench.h"
#include "vexo/wins.h"

namespace {

constexpr int kUsers = 100000;
constexpr const char kInnerEnv[] = "VEXO_DOMAIN_DB_BENCH_INNER";
const std::string kList = std::string(VEXO_DOMAIN_USER_LIST) + ".DOM";

// The reference: what the build does, written out with plain calls.
int PlainBuild() {
    const std::string work = std::string(VEXO_DOMAIN_USER_DB) + ".plain";
    unlink(work.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(work.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        return -1;
    }
    FILE *fp = fopen(kList.c_str(), "r");
    sqlite3_stmt *stmt = nullptr;
    int rc = fp && sqlite3_exec(db,
                                "BEGIN TRANSACTION;CREATE TABLE \"DOM\"(Id INTEGER PRIMARY KEY,Name VARCHAR(20) "
                                "COLLATE NOCASE);",
                                nullptr, nullptr, nullptr) == SQLITE_OK &&
                     sqlite3_prepare_v2(db, "INSERT INTO \"DOM\" ('Id', 'Name') VALUES (null, ?1);", -1, &stmt,
                                        nullptr) == SQLITE_OK
                 ? 0
                 : -1;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    while (rc == 0 && fp && (len = getline(&line, &cap, fp)) >= 2) {
        sqlite3_bind_text(stmt, 1, line, static_cast<int>(len - 2), SQLITE_STATIC);
        rc = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_reset(stmt) == SQLITE_OK ? 0 : -1;
    }
    free(line);
    sqlite3_finalize(stmt);
    if (rc == 0 && sqlite3_exec(db, "CREATE INDEX \"DOM_Index\" on \"DOM\"('Name');COMMIT;", nullptr, nullptr,
                                nullptr) != SQLITE_OK) {
        rc = -1;
    }
    if (fp) {
        fclose(fp);
    }
    if (sqlite3_close(db) != SQLITE_OK || rc != 0) {
        return -1;
    }
    return rename(work.c_str(), VEXO_DOMAIN_USER_DB);
}

int RunInner(const std::string &side) {
    int64_t ns = -1;
    if (side == "prepare") {
        ns = VEXOWinBuildDomainDB(0) == 0 ? 0 : -1;
    } else if (side == "build") {
        ns = benchbits::Timed([] { return VEXOWinBuildDomainDB(0); });
    } else if (side == "plain") {
        ns = benchbits::Timed(PlainBuild);
    }
    return benchbits::PrintInner(ns);
}

[[maybe_unused]] const bool gInner = [] {
    if (const char *side = getenv(kInnerEnv)) {
        _exit(RunInner(side));
    }
    return false;
}();

void Place(vexotest::Sandbox &sb) {
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supporttrustdomain=\"yes\"\n");
    sb.WriteFile(VEXO_DOMAIN_LIST, "DOM\n");
    std::string list;
    list.reserve(kUsers * 20);
    for (int i = 0; i < kUsers; ++i) {
        list += "DOM\\user" + std::to_string(i) + " \n";
    }
    sb.WriteFile(kList, list);
}

void RunSide(benchmark::State &state, const char *side) {
    static benchbits::BenchAppliance appliance(kInnerEnv, Place, "the domain user database could not be built");
    appliance.Run(state, side);
}

void BM_DomainDbBuild(benchmark::State &state) { RunSide(state, "build"); }
void BM_DomainDbPlainSqlite(benchmark::State &state) { RunSide(state, "plain"); }

}  // namespace

// The reference first: the appliance's first runs warm the disk cache up for both.
BENCHMARK(BM_DomainDbPlainSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DomainDbBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {
const benchbits::Ratio kRatios[] = {
    // Must stay within 1.2 times the reference.
    {"BM_DomainDbBuild/iterations:1/manual_time", "BM_DomainDbPlainSqlite/iterations:1/manual_time"},
};
benchbits::RatioRegistration reg(kRatios, std::size(kRatios));
}  // namespace
