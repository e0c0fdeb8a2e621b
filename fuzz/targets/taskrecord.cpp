// Scheduled-task records and the path builders: each section of the input
// converted to a task and back (the pairs of a task convert to the same
// task), the date, time and week texts, and the paths built from the input's
// lines.
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "../fuzz_target.h"
#include "vexo/disk.h"
#include "vexo/ea.h"
#include "vexo/lvm.h"
#include "vexo/volume.h"
#include "vexosched.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

namespace {

using vexofuzz::Pairs;
using vexofuzz::PairsOf;

// Runs the scheduled-task conversions and path parsers over one input, taken in two ways. As a
// file of sections, each goes through Record, which turns its pairs into a task and back and
// checks that a second round trip gives the same pairs. As plain lines, each goes through Texts,
// which ignores the results and only exercises the parsers. A Task owns one zeroed record and
// frees it when its scope ends.
struct Task {
    VEXO_SCHED_TASK *t = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
    ~Task() { free(t); }
};

// The comparison is between two written tables, out and again, never with the input's own h. Pairs
// that a task does not carry therefore cannot fail the check, but whatever SchedTaskToHash writes
// must survive being read back.
void Record(const std::string &file, const char *section) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(1024);
    if (VLIBCFileGetSection(file.c_str(), section, &h) > 0) {
        Task first;
        if (SchedTaskFromHash(first.t, h) == 0) {
            VLIBC_SZHASH *out = VLIBCSzHashAlloc(1024);
            VEXO_FUZZ_CHECK(SchedTaskToHash(&out, first.t) == 0);
            Task second;
            VEXO_FUZZ_CHECK(SchedTaskFromHash(second.t, out) == 0);
            VLIBC_SZHASH *again = VLIBCSzHashAlloc(1024);
            VEXO_FUZZ_CHECK(SchedTaskToHash(&again, second.t) == 0);
            VEXO_FUZZ_CHECK(PairsOf(again) == PairsOf(out));
            // Runs after the comparison, so a change it makes to the task cannot affect the check.
            SchedTaskNextTriggerUpdate(second.t);
            VLIBCSzHashFree(again);
            VLIBCSzHashFree(out);
        }
    }
    VLIBCSzHashFree(h);
}

void Texts(const std::string &line) {
    SCHED_DATE date{};
    SchedDateParse(line.c_str(), &date);
    SchedDateNormalize(&date);
    SchedTimeParse(line.c_str(), &date);
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (const char *week = SchedWeekParse(line.c_str(), kDays, 7)) {
        // Copied first, so the text handed to SchedWeekJoin does not depend on the storage
        // SchedWeekParse returned.
        const std::string bits = week;
        SchedWeekJoin(bits.c_str(), kDays, 7);
    }
    // The raw line also goes in as the bits text, so the join meets input that no parse has
    // shaped.
    SchedWeekJoin(line.c_str(), kDays, 7);
    long n = 0;
    SchedStrToLong(&n, line.c_str());
    char buf[512];
    SchedLongToStr(&n, buf, sizeof buf);

    // Paths built from the line.
    for (int layout : {0, 1}) {
        EAPath(layout, line.c_str(), "AFP_AfpInfo", buf, sizeof buf);
        EADirPath(layout, line.c_str(), buf, sizeof buf);
        EAPathByType(layout, line.c_str(), "AFP_Resource", buf, sizeof buf, 1);
    }
    EAAdPath(line.c_str(), buf, sizeof buf);
    EAIsHiddenDir(line.c_str());
    EAIsHiddenName(line.c_str());
    DISK_PATH_INFO disk{};
    VEXODiskPathParse(line.c_str(), &disk);
    VEXODiskPartitionNumGet(line.c_str(), buf, sizeof buf);
    VEXODiskPartitionNumRemove(line.c_str(), buf, sizeof buf);
    VEXODiskDevicePartitionNameGet(line.c_str(), 5, buf, sizeof buf);
    VEXODiskDevicePartitionPathGet(line.c_str(), 3, buf, sizeof buf);
    LVM_PATH lvm{};
    VEXOLvmPathParse(line.c_str(), &lvm);
    VOLUME_PATH_INFO vol{};
    VEXOVolumePathParse(line.c_str(), &vol);
}

}  // namespace

extern "C" int FuzzTaskRecord(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    const std::string file = vexofuzz::WriteScratch("tasks", input);
    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    if (VLIBCFileEnumSection(file.c_str(), &names) > 0) {
        for (int i = 0; i < names->nItem && i < 8; ++i) {
            Record(file, names->ppszItem[i]);
        }
    }
    VLIBCSzListFree(names);
    // Without a NUL, find gives npos and the whole input is kept.
    const std::string text(input.substr(0, input.find('\0')));
    size_t pos = 0;
    // At most 64 lines are taken, which bounds the work for one input. For "a\nb" the first pass
    // takes "a" and moves pos to 2, the second finds no newline, takes "b" and sets pos to 3, the
    // end.
    for (int n = 0; pos < text.size() && n < 64; ++n) {
        size_t nl = text.find('\n', pos);
        Texts(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return 0;
}
