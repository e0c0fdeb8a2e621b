// The domain helpers of the group layer: the domain administrator groups as
// SMB admin users, and the refresh of the domain group list.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "vexo/group.h"
#include "vexo/wins.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("group_domain_admin");

namespace {

constexpr char kSmbConf[] = VEXO_SMB_CONF;
constexpr char kWinbindPid[] = "/var/run/winbindd.pid";
constexpr int kValueSize = 1030;
constexpr int kSidSize = 1024;
constexpr int kGroupNameSize = 515;

// A name that can stand in double quotes as one item of the list: no quote,
// no ',' (which parts the items here) and no control character.
bool Quotable(std::string_view name) {
    for (unsigned char c : name) {
        if (c == '"' || c == ',' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// The items of a list joined by ',' as Samba reads them back one by one: each
// in double quotes, so that the blank in "Domain Admins" ends no item.
std::string QuotedList(std::string_view items) {
    std::string out;
    while (!items.empty()) {
        const size_t comma = items.find(',');
        out += (out.empty() ? "\"" : ",\"") + std::string(items.substr(0, comma)) + "\"";
        items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
    }
    return out;
}

// "@<name>" of the group with the relative id under the domain SID, or "".
std::string GroupOfRid(const char *sid, const char *rid) {
    const std::string groupSid = std::string(sid) + "-" + rid;
    char name[kGroupNameSize];
    if (VEXODomainNameGetBySid(groupSid.c_str(), name, sizeof name) != 0) {
        VLIBC_LOG(LOG_DEBUG, "VEXODomainNameGetBySid(%s) fail", groupSid.c_str());
        return {};
    }
    if (!Quotable(name)) {
        VLIBC_LOG(LOG_DEBUG, "group name of %s cannot be listed", groupSid.c_str());
        return {};
    }
    return std::string("@") + name;
}

// The groups winbind names for the domain admins (512) and the enterprise
// admins (519), or "" when winbind does not run or names none.
std::string WinbindAdminGroups() {
    if (access(kWinbindPid, F_OK) != 0) {
        return {};
    }
    char sid[kSidSize];
    if (VEXODomainSidGet(sid, sizeof sid) != 1) {
        VLIBC_LOG(LOG_DEBUG, "Fail to get domain sid" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return {};
    }
    const std::string first = GroupOfRid(sid, "512");
    std::string second = GroupOfRid(sid, "519");
    if (!second.empty() && !first.empty()) {
        second.insert(0, ",");
    }
    if (first.size() + second.size() + 1 > static_cast<size_t>(kValueSize)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return {};
    }
    return first + second;
}

}  // namespace

extern "C" int VEXOGroupGetDefaultDomainAdminGroup(const char *szWorkgroup, char *szBuf, int cbBuf) {
    if (!szWorkgroup || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_LOG(LOG_ERR, "Setting admin users fail! force add @%s\\%s,@%s\\%s", szWorkgroup, "Enterprise Admins",
              szWorkgroup, "Domain Admins");
    if (2 * (strlen(szWorkgroup) + 1) + 34 > static_cast<size_t>(cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "@%s\\%s,@%s\\%s", szWorkgroup, "Enterprise Admins", szWorkgroup,
             "Domain Admins");
    return 0;
}

extern "C" int VEXOGroupAddDomainAdminGroup(void) try {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "Failed to alloc hash, (%m)" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (VLIBCFileGetSection(kSmbConf, "global", &hash) < 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCFileGetSection(%s, %s) fail (%m)" VLIBC_ERR_FMT, kSmbConf, "global",
                  VLIBC_ERR_ARGS);
        return -1;
    }
    const char *security = VLIBCSzHashGetValue(hash, "security");
    if (!security) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        VLIBC_LOG(LOG_ERR, "VLIBCSzHashGetValue(security) fail" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    std::string value;
    if (strcmp(security, "ads") == 0 || strcmp(security, "domain") == 0) {
        const char *found = VLIBCSzHashGetValue(hash, "workgroup");
        if (!found) {
            VLIBC_ERR(VLIBC_E_NOTFOUND);
            VLIBC_LOG(LOG_ERR, "VLIBCSzHashGetValue(workgroup) fail" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return -1;
        }
        // The hash may move while winbind is asked: the workgroup is copied.
        const std::string workgroup(found);
        value = WinbindAdminGroups();
        if (value.empty()) {
            char fallback[kValueSize];
            if (VEXOGroupGetDefaultDomainAdminGroup(workgroup.c_str(), fallback, sizeof fallback) != 0) {
                VLIBC_LOG(LOG_ERR, "VEXOGroupGetDefaultDomainAdminGroup fail" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
                return -1;
            }
            if (!Quotable(workgroup)) {
                VLIBC_ERR(VLIBC_E_ARG);
                VLIBC_LOG(LOG_ERR, "workgroup [%s] cannot be listed" VLIBC_ERR_FMT, workgroup.c_str(),
                          VLIBC_ERR_ARGS);
                return -1;
            }
            value = fallback;
        }
        value = QuotedList(value);
    }
    if (VLIBCSzHashSetValue(&hash, "admin users", value.c_str()) < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to VLIBCSzHashSetValue(%s) for %s section in %s" VLIBC_ERR_FMT, "admin users",
                  "global", kSmbConf, VLIBC_ERR_ARGS);
        return -1;
    }
    if (VLIBCFileSetSection(kSmbConf, "global", nullptr, hash, "\t%s=%s\n") != 1) {
        VLIBC_LOG(LOG_ERR, "Fail to VLIBCFileSetSection(%s, %s) for adding 'admin users'" VLIBC_ERR_FMT, kSmbConf,
                  "global", VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOGroupDomainListRefresh(int bForce) {
    if (bForce || VEXOWinFileIsStale(VEXO_DOMAIN_GROUP_LIST)) {
        return VEXOWinGetDomainUGEx(1, nullptr) == 0 ? 0 : -1;
    }
    return 0;
}
