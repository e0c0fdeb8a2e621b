// The partition layout version of the unit.
#include <glob.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "vexo/disk_port.h"
#include "vexo/partition.h"
#include "vexo/raid.h"
#include "vlibc/conf.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("partition_version_get");

namespace {

constexpr char kSystemMembers[] = "/sys/block/md0/md/dev-*";
constexpr int kDefaultVersion = 7;
// Internal disks whose layout counts on a RAID unit belong to an array below md100.
constexpr int kLastDataMd = 99;

// The version of the first member of md0 (in listing order) that matches a row.
int VersionOfSystemMembers(const glob_t &members) {
    for (size_t i = 0; i < members.gl_pathc; ++i) {
        // dev-sda1 names the disk sda: the partition digit goes.
        const char *dash = strrchr(members.gl_pathv[i], '-');
        std::string disk = dash ? dash + 1 : members.gl_pathv[i];
        if (!disk.empty()) {
            disk.pop_back();
        }
        int version = 0;
        if (VEXOPartitionCheckLayout(disk.c_str(), 1, &version) == 1) {
            return version;
        }
    }
    return 0;
}

// The version of the first internal disk that matches a row (and on a RAID
// unit also belongs to a data array).
int VersionOfInternalDisks() {
    char names[4096] = "";
    if (VEXODiskPortEnumSimple(DISK_PORT_INTERNAL, names, sizeof names) != 0) {
        return 0;
    }
    const int raid = VLIBCConfSupportRaid();
    char *save = nullptr;
    for (char *name = strtok_r(names, " ", &save); name; name = strtok_r(nullptr, " ", &save)) {
        std::string path = std::string("/dev/") + name;
        int version = 0;
        if (VEXOPartitionCheckLayout(path.c_str(), raid, &version) != 1) {
            continue;
        }
        int md = -1;
        if (raid && (VEXORaidDiskIsUsedByRaid(path.c_str(), &md) != 1 || md > kLastDataMd)) {
            continue;
        }
        if (version != 0) {
            return version;
        }
    }
    return 0;
}

}  // namespace

extern "C" int VEXOPartitionVersionGet(int *pVersion) try {
    if (!pVersion) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int version = 0;
    glob_t members = {};
    int rc = glob(kSystemMembers, GLOB_NOSORT, nullptr, &members);
    vlibc::ScopeExit freeMembers([&] { globfree(&members); });
    if (rc == 0 && members.gl_pathc > 0) {
        version = VersionOfSystemMembers(members);
    } else if (rc == 0 || rc == GLOB_NOMATCH) {
        version = VersionOfInternalDisks();
    } else {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
    *pVersion = version != 0 ? version : kDefaultVersion;
    return 0;
} VLIBC_CATCH_ALL(-1)
