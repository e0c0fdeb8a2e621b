// Walks a handler table: every row whose event and build match runs, in table
// order, until the first row without a handler.
//
// A walk of the update table can be stopped anywhere (a power cut during the
// boot-time upgrade) and is then started again from the first row with the
// same old build.  Rows with a build convert the old form once: a second run
// of such a row would encrypt a password again or rotate values once more.
// So each of them that finishes is noted in a record of its own, with the old
// build it was run for, and a walk for the same old build skips the rows
// noted there.  Build-0 rows run at every invocation, as they always did.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "config_handlers.h"
#include "vlibc/file.h"

namespace {

// The rows of the update table that finished, for the old build noted with them.
constexpr char kRecord[] = "/etc/.vexo_config_update_done";
constexpr char kRecordBuild[] = "build";
constexpr char kRecordRows[] = "rows";

class FinishedRows {
public:
    // Reads the record for build; a record of another old build counts as empty
    // and is replaced at the first row that finishes.
    explicit FinishedRows(int32_t build) : build_(std::to_string(build)) {
        char value[64];
        if (VLIBCFileGetKeyValue(kRecord, kRecordBuild, value, sizeof value, 0) <= 0 || build_ != value) {
            return;
        }
        std::string rows = ReadRows();
        for (const char *p = rows.c_str(); *p != '\0';) {
            char *end = nullptr;
            long row = strtol(p, &end, 10);
            if (end == p) {
                break;
            }
            done_.insert(int(row));
            p = *end == ',' ? end + 1 : end;
        }
        fresh_ = false;
    }

    bool Done(int row) const { return done_.count(row) != 0; }

    // Notes a row that finished (whatever its result); a record that cannot be
    // written is only logged: the walk goes on.
    void Finish(int row) {
        done_.insert(row);
        std::string rows;
        for (int r : done_) {
            rows += (rows.empty() ? "" : ",") + std::to_string(r);
        }
        // The record of another old build goes first, so its rows are never
        // read with this build.
        if ((fresh_ && VLIBCFileRemove(kRecord) != 0 && errno != ENOENT) ||
            (fresh_ && VLIBCFileSetKeyValue(kRecord, kRecordBuild, build_.c_str(), nullptr) < 0) ||
            VLIBCFileSetKeyValue(kRecord, kRecordRows, rows.c_str(), nullptr) < 0) {
            CONFIG_UPDATE_LOG("failed to note the finished rows in %s", kRecord);
            return;
        }
        fresh_ = false;
    }

private:
    static std::string ReadRows() {
        // Up to 41 row numbers of at most 2 digits with their commas.
        char value[512];
        return VLIBCFileGetKeyValue(kRecord, kRecordRows, value, sizeof value, 0) > 0 ? value : "";
    }

    std::string build_;
    std::set<int> done_;
    bool fresh_ = true;
};

}  // namespace

extern "C" int VEXOConfigUpdateApply(int32_t build, int32_t event, const CONFIG_UPDATE_ROW *pTable) try {
    if (!pTable) {
        CONFIG_UPDATE_LOG("bad parameters");
        return -1;
    }
    bool failed = false;
    const bool recorded = pTable == gConfigUpdateTableA;
    FinishedRows finished(recorded ? build : 0);
    for (const CONFIG_UPDATE_ROW *row = pTable; row->handler; ++row) {
        if (row->event != event && event != CONFIG_UPDATE_ALL) {
            continue;
        }
        if (row->build == 0) {
            if (row->handler() < 0) {
                CONFIG_UPDATE_LOG("failed to update config for version: %d", build);
                failed = true;
            }
            continue;
        }
        // The old build still needs the conversion up to and including the
        // row's build; compared as unsigned numbers.
        if (static_cast<uint32_t>(row->build) < static_cast<uint32_t>(build)) {
            continue;
        }
        const int index = int(row - pTable);
        if (recorded && finished.Done(index)) {
            CONFIG_UPDATE_LOG("config for version: %d already updated", row->build);
            continue;
        }
        CONFIG_UPDATE_LOG("update config for version: %d", row->build);
        if (row->handler() < 0) {
            CONFIG_UPDATE_LOG("failed to exec %d", row->build);
            failed = true;
        }
        if (recorded) {
            finished.Finish(index);
        }
    }
    return failed ? -1 : 0;
} catch (...) {
    CONFIG_UPDATE_LOG("out of memory");
    return -1;
}
