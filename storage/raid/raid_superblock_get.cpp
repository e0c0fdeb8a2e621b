// The RAID superblock of a device as "mdadm -E" prints it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vexo/raid.h"
#include "vlibc/str.h"

VLIBC_UNIT("raid_superblock_get");

namespace {

constexpr char kMdadm[] = "/sbin/mdadm";
constexpr int kLineBuf = 1024;

struct LevelName {
    const char *text;
    uint32_t bit;
};
constexpr LevelName kLevels[] = {
    {"raid5", RAID_LEVEL_5}, {"raid1", RAID_LEVEL_1}, {"raid0", RAID_LEVEL_0},
    {"raid10", RAID_LEVEL_10}, {"raid6", RAID_LEVEL_6}, {"linear", RAID_LEVEL_LINEAR},
};

uint32_t LevelNumber(const char *value) {
    for (const LevelName &l : kLevels) {
        if (strcmp(value, l.text) == 0) {
            return l.bit;
        }
    }
    return RAID_LEVEL_5;  // any other level text
}

// One "key : value" line; false (logged) for a value of the wrong form.
bool KeyValue(const char *key, const char *value, RAID_SUPERBLOCK *sb) {
    if (strcmp(key, "Version") == 0) {
        const char *dot = strchr(value, '.');
        if (!dot) {
            VLIBC_LOG(LOG_ERR, "bad version format: '%s'.", value);
            return false;
        }
        sb->majorVersion = atoi(value);
        sb->minorVersion = atoi(dot + 1);
    } else if (strcmp(key, "Array UUID") == 0 || strcmp(key, "UUID") == 0) {
        // "<uuid> (local to host <name>)": the blank before '(' goes too.
        const char *paren = strchr(value, '(');
        size_t n = paren ? static_cast<size_t>(paren - value) : strlen(value);
        n = paren && n > 0 ? n - 1 : n;
        snprintf(sb->szUuid, sizeof sb->szUuid, "%.*s", int(n), value);
    } else if (strcmp(key, "Raid Devices") == 0) {
        sb->raidDevices = atoi(value);
    } else if (strcmp(key, "Raid Level") == 0) {
        sb->level = LevelNumber(value);
    } else if (strcmp(key, "Name") == 0 || strcmp(key, "Preferred Minor") == 0) {
        // "<host>:<N>" or "<N>": only a number names an md device.
        const char *colon = strrchr(value, ':');
        const char *num = colon ? colon + 1 : value;
        char *end = nullptr;
        long md = strtol(num, &end, 10);
        if (end != num && md >= 0 && md <= 0x7FFFFFFF) {
            snprintf(sb->szMdPath, sizeof sb->szMdPath, "/dev/md%ld", md);
        }
    } else if (strcmp(key, "Device Role") == 0) {
        constexpr char kActive[] = "Active device ";
        if (strncmp(value, kActive, sizeof kActive - 1) == 0) {
            sb->role = atoi(value + sizeof kActive - 1);
        } else if (strncmp(value, "spare", 5) == 0) {
            sb->role = -1;
        } else {
            VLIBC_LOG(LOG_ERR, "bad device order format: '%s'.", value);
            return false;
        }
    } else if (strcmp(key, "Events") == 0) {
        sb->events = atoi(value);
    }
    return true;
}

// One line of the text, cut at its last line feed; false to stop with -1.
bool ParseLine(char *line, RAID_SUPERBLOCK *sb) {
    if (char *lf = strrchr(line, '\n')) {
        *lf = '\0';
    }
    if (char *colon = strchr(line, ':')) {
        *colon = '\0';
        char *key = line;
        char *value = colon + 1;
        if (VLIBCStrTrimSpace(key, nullptr) < 0 || VLIBCStrTrimSpace(value, nullptr) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to trim key:'%s' or val: '%s'.", key, value);
            return false;
        }
        return KeyValue(key, value, sb);
    }
    // 0.90 metadata: "this  <number>  <major>  <minor>  <raid device>  <state>  <device>".
    if (strncmp(line, "this", 4) == 0) {
        char *value = line + 4;
        if (VLIBCStrTrimSpace(value, nullptr) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to trim val: '%s'.", value);
            return false;
        }
        sb->role = atoi(value);
    }
    return true;
}

}  // namespace

extern "C" int VEXORaidSuperblockGet(const char *szDevPath, RAID_SUPERBLOCK *pSb) try {
    if (!szDevPath || !pSb) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // The device goes to mdadm as one argument, never through a shell.
    vlibc::ProcArgv argv(kMdadm);
    argv.Push("-E");
    argv.Push(szDevPath);
    vlibc::ProcReader mdadm;
    if (!mdadm.Open(kMdadm, argv.get()) || !mdadm.get()) {
        const int err = errno;
        std::string cmd(strlen(szDevPath) + 32, '\0');
        snprintf(cmd.data(), cmd.size(), "/sbin/mdadm -E %s 2>/dev/null", szDevPath);
        errno = err;
        VLIBC_LOG(LOG_ERR, "Failed to popen cmd = '%s', errno=%m.", cmd.c_str());
        return -1;
    }
    int result = 0;
    char line[kLineBuf];
    while (fgets(line, sizeof line, mdadm.get())) {
        result = 1;
        if (!ParseLine(line, pSb)) {
            return -1;
        }
    }
    return result;
} VLIBC_CATCH_ALL(-1)
