// Walks a handler table: every row whose event and build match runs, in table
// order, until the first row without a handler.
//
// A walk of the update table can be stopped anywhere (a power cut during the
// boot-time upgrade) and is then started again from the first row with the
// same old build.  Rows with a build convert the old form once: a second run
// of such a row would encrypt a password again or rotate values once more.
// So each of them that succeeds is noted in a record of its own, with the old
// build it was run for, and a walk for the same old build skips the rows
// noted there.  A row that failed is not noted: the next walk runs it again.
// Build-0 rows run at every invocation, as they always did.
//
// A row is noted by its build and its handler's name ("3763:UpdateSmsProviderConf"),
// so a table with a row inserted or moved never takes one row for another.
// The record is written whole through a temporary file renamed over it (the
// old record or the new one, never a mix), and only after everything written
// so far, by the row's programs too, is on the disk.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "config_handlers.h"
#include "vlibc/file.h"
#include "vlibc/impl/file_image.h"

namespace {

// The rows of the update table that finished, for the old build noted with them.
constexpr char kRecord[] = "/etc/.vexo_config_update_done";
constexpr char kRecordBuild[] = "build";
constexpr char kRecordRows[] = "rows";
constexpr char kUnit[] = "libconfigupdate";

std::string ReadValue(const char *key) {
    int size = VLIBCFileGetKeyValue(kRecord, key, nullptr, 0, 0);
    if (size <= 0) {
        return "";
    }
    std::string value(size_t(size), '\0');
    if (VLIBCFileGetKeyValue(kRecord, key, value.data(), size, 0) != size) {
        return "";
    }
    value.resize(size_t(size - 1));
    return value;
}

// "3763:UpdateSmsProviderConf", or "" for a row of no table with names.
std::string RowName(const CONFIG_UPDATE_ROW *row) {
    const char *name = ConfigUpdateRowName(row);
    return name ? std::to_string(row->build) + ":" + name : std::string();
}

class FinishedRows {
public:
    // Reads the record for build; a record of another old build counts as empty
    // and is replaced at the first row that finishes.
    FinishedRows(const CONFIG_UPDATE_ROW *table, int32_t build) : build_(std::to_string(build)) {
        if (ReadValue(kRecordBuild) != build_) {
            return;
        }
        const std::string rows = ReadValue(kRecordRows);
        std::string_view rest = rows;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (item.empty()) {
                continue;
            }
            if (item.find_first_not_of("0123456789") == std::string_view::npos) {
                // An older record numbered the rows of this table from 0.
                Add(RowAt(table, strtoul(std::string(item).c_str(), nullptr, 10)));
            } else {
                Add(std::string(item));
            }
        }
    }

    bool Done(const std::string &name) const {
        return std::find(done_.begin(), done_.end(), name) != done_.end();
    }

    // Notes a row that succeeded; a record that cannot be written is only
    // logged: the walk goes on.
    void Finish(const std::string &name) {
        Add(name);
        std::string content = std::string(kRecordBuild) + "=" + build_ + "\n" + kRecordRows + "=";
        for (size_t i = 0; i < done_.size(); ++i) {
            content += (i ? "," : "") + done_[i];
        }
        content += "\n";
        // What the row changed goes to the disk first, also what its programs
        // wrote: the record must never say done for a change a power cut lost.
        sync();
        if (vlibc::ReplaceFile(kUnit, kRecord, content, 0644) < 0) {
            CONFIG_UPDATE_LOG("failed to note the finished rows in %s", kRecord);
        }
    }

private:
    static std::string RowAt(const CONFIG_UPDATE_ROW *table, unsigned long index) {
        for (unsigned long i = 0; table[i].handler; ++i) {
            if (i == index) {
                return RowName(&table[i]);
            }
        }
        return "";
    }

    void Add(std::string name) {
        if (!name.empty() && !Done(name)) {
            done_.push_back(std::move(name));
        }
    }

    std::string build_;
    std::vector<std::string> done_;
};

}  // namespace

extern "C" int VEXOConfigUpdateApply(int32_t build, int32_t event, const CONFIG_UPDATE_ROW *pTable) try {
    if (!pTable) {
        CONFIG_UPDATE_LOG("bad parameters");
        return -1;
    }
    bool failed = false;
    const bool recorded = pTable == gConfigUpdateTableA;
    FinishedRows finished(pTable, recorded ? build : 0);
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
        const std::string name = recorded ? RowName(row) : std::string();
        if (!name.empty() && finished.Done(name)) {
            CONFIG_UPDATE_LOG("config for version: %d already updated", row->build);
            continue;
        }
        CONFIG_UPDATE_LOG("update config for version: %d", row->build);
        if (row->handler() < 0) {
            CONFIG_UPDATE_LOG("failed to exec %d", row->build);
            failed = true;
        } else if (!name.empty()) {
            finished.Finish(name);
        }
    }
    return failed ? -1 : 0;
} catch (...) {
    CONFIG_UPDATE_LOG("out of memory");
    return -1;
}
