// The ifcfg file of an interface: its bridge role and its address.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>

#include <string>

#include "net_internal.h"
#include "vexo/net.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"
#include "vlibc/szhash.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_set_bridge_config");

namespace {

constexpr size_t kPathMax = 53;
constexpr char kRemoved[] = "1";

struct Hash {
    VLIBC_SZHASH *p = VLIBCSzHashAlloc(1024);
    Hash() = default;
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
    ~Hash() { VLIBCSzHashFree(p); }
    bool Set(const char *key, const std::string &value) { return VLIBCSzHashSetValue(&p, key, value.c_str()) >= 0; }
};

enum class Keys { kOk, kBadType, kNoMem };

// The keys of the bridge role.
Keys BridgeKeys(const VEXO_NET_BRIDGE_CONF &b, const std::string &name, Hash &set, Hash &remove) {
    const std::string peer(netsvc::Member(b.szPeer));
    bool ok = set.Set("DEVICE", name);
    switch (b.type) {
    case VEXO_NET_BRIDGE_NONE:
        ok = ok && remove.Set("TYPE", kRemoved) && remove.Set("PRIMARY", kRemoved) && remove.Set("BRIDGE", kRemoved);
        break;
    case VEXO_NET_BRIDGE_PRIMARY:
    case VEXO_NET_BRIDGE_LOCAL_LAN:
        ok = ok && set.Set("TYPE", "bridge") && set.Set("PRIMARY", peer) && remove.Set("BRIDGE", kRemoved);
        break;
    case VEXO_NET_BRIDGE_PORT:
        ok = ok && set.Set("BRIDGE", peer) && remove.Set("TYPE", kRemoved) && remove.Set("PRIMARY", kRemoved);
        break;
    default:
        return Keys::kBadType;
    }
    if (b.type == VEXO_NET_BRIDGE_LOCAL_LAN) {
        ok = ok && set.Set("LOCAL_LAN", "yes");
    } else {
        ok = ok && remove.Set("LOCAL_LAN", kRemoved);
    }
    return ok ? Keys::kOk : Keys::kNoMem;
}

// The keys of the address part.
bool AddressKeys(const VEXO_NET_IP_CONF &ip, Hash &set, Hash &remove) {
    bool ok = set.Set("ONBOOT", ip.bOnBoot ? "yes" : "no");
    if (ip.bStatic) {
        return ok && set.Set("IPADDR", std::string(netsvc::Member(ip.szIP))) &&
               set.Set("NETMASK", std::string(netsvc::Member(ip.szMask))) && set.Set("BOOTPROTO", "static");
    }
    return ok && set.Set("BOOTPROTO", "dhcp") && remove.Set("IPADDR", kRemoved) && remove.Set("NETMASK", kRemoved);
}

}  // namespace

extern "C" int VLIBNetSetBridgeConfig(const VEXO_NET_IP_CONF *pIp, const VEXO_NET_BRIDGE_CONF *pBridge) try {
    if (!pBridge) {
        VLIBC_LOG(LOG_ERR, "Wrong Parameter.");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string name(netsvc::Member(pBridge->szInterface));
    char cut[kPathMax + 1];
    snprintf(cut, sizeof cut, "/etc/sysconfig/network-scripts/ifcfg-%s", name.c_str());
    std::string path(cut);
    Hash set, remove;
    if (!set.p || !remove.p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    switch (BridgeKeys(*pBridge, name, set, remove)) {
    case Keys::kBadType:
        VLIBC_LOG(LOG_ERR, "Failed to set bridge config with wrong type.");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    case Keys::kNoMem:
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    case Keys::kOk:
        break;
    }
    if (pIp && !AddressKeys(*pIp, set, remove)) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {  // path-ok: an interface's ifcfg file in root's own /etc/sysconfig
        // The copy taken before every rewrite; whether it worked does not matter.
        const std::string saved = path + ".saved";
        // A new file renamed over the saved name, read from the interface file only when that
        // is a regular file: nothing at either name is followed or waited for.
        (void)vlibc::ReplaceWithCopy(kUnit, path.c_str(), saved.c_str(), st.st_mode & 0777);
    }
    // path-ok: an interface's ifcfg file in root's own /etc/sysconfig
    return VLIBCFileSetKeys(path.c_str(), set.p, remove.p, "%s=%s\n") >= 0 ? 0 : -1;
}
VLIBC_CATCH_ALL(-1)
