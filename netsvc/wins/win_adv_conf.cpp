// The advanced SMB options, kept in [global] of smbinfo.conf.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iterator>
#include <string>

#include "vexo/net.h"
#include "vexo/wins.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "win_internal.h"

// Carries the options between VEXO_WIN_ADVCONF and the file by way of a string hash. The yes/no
// options are rows in two tables that the reader and the writer both walk, so one more row covers
// both directions. Saving loads the present section, lays the selected groups over it, writes the
// result to a temporary file and renames that over the real one. The interface list is first
// narrowed by VEXOWinCheckNIC.
VLIBC_UNIT("win_adv_conf");

namespace {

constexpr char kSmbInfoTmp[] = "/usr/vexo/etc/smbinfo.conf.tmp";
constexpr int kInterfaces = 32;
// Must not exceed the size of the two text members, since the setter writes a NUL at index
// kTextSize - 1 in both.
constexpr int kTextSize = 1024;

struct Flag {
    const char *key;
    int VEXO_WIN_ADVCONF::*member;
};

// Two keys share bWideLinks: saving writes both from the one member, and loading needs an extra
// step to choose between them.
constexpr Flag kGeneralFlags[] = {
    {"follow symlinks", &VEXO_WIN_ADVCONF::bFollowSymlinks},
    {"wide links", &VEXO_WIN_ADVCONF::bWideLinks},
    {"allow insecure widelinks", &VEXO_WIN_ADVCONF::bWideLinks},
    {"msdfs root", &VEXO_WIN_ADVCONF::bMsdfsRoot},
    {"enable veto files", &VEXO_WIN_ADVCONF::bEnableVetoFiles},
    {"reset on zero vc", &VEXO_WIN_ADVCONF::bResetOnZeroVC},
};

constexpr Flag kDomainFlags[] = {
    {"enable nt4 enum", &VEXO_WIN_ADVCONF::bEnableNT4Enum},
    {"server signing", &VEXO_WIN_ADVCONF::bServerSigning},
    {"advanced_domain_option", &VEXO_WIN_ADVCONF::bAdvancedDomainOption},
};

using HashPtr = VLIBC_SZHASH **;

bool Set(HashPtr hash, const char *key, const char *value) { return VLIBCSzHashSetValue(hash, key, value) >= 0; }
bool SetInt(HashPtr hash, const char *key, int value) { return Set(hash, key, std::to_string(value).c_str()); }
// Stops at the first key that cannot be set. The hash may then be half changed, but the caller
// gives up before anything reaches the disk.
bool SetFlags(HashPtr hash, const VEXO_WIN_ADVCONF &conf, const Flag *flags, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!Set(hash, flags[i].key, conf.*(flags[i].member) ? "yes" : "no")) {
            return false;
        }
    }
    return true;
}

// With dirsort off the key is set to an empty value and not skipped, because the hash already
// holds the file's old value, which would otherwise survive.
bool SetGeneral(HashPtr hash, const VEXO_WIN_ADVCONF &conf) {
    return SetFlags(hash, conf, kGeneralFlags, std::size(kGeneralFlags)) &&
           Set(hash, "vfs objects", conf.bVfsDirsort ? "dirsort" : "") && SetInt(hash, "log level", conf.logLevel) &&
           Set(hash, "veto files", conf.szVetoFiles);
}

// "register nic" keeps only the interfaces there are.
bool SetDomain(HashPtr hash, const VEXO_WIN_ADVCONF &conf) {
    if (!SetFlags(hash, conf, kDomainFlags, std::size(kDomainFlags)) ||
        !SetInt(hash, "winbind expand groups", conf.winbindExpandGroups)) {
        return false;
    }
    std::string nics;
    // An empty text skips the interface query and stores an empty value.
    if (conf.szRegisterNIC[0]) {
        VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
        if (!list) {
            return false;
        }
        // Captured by reference, so the list freed is the one the pointer holds at the end;
        // VLIBCStrSep gets its address and may change it.
        vlibc::ScopeExit freeList([&] { VLIBCSzListFree(list); });
        // The check shortens the list in place: "eth0,eth9" on a machine with only eth0 is saved
        // as "eth0".
        if (VLIBCStrSep(conf.szRegisterNIC, ",", &list) < 0 || VEXOWinCheckNIC(list) < 0) {
            return false;
        }
        for (int i = 0; i < list->nItem; ++i) {
            nics += (i ? "," : "") + std::string(list->ppszItem[i]);
        }
    }
    return Set(hash, "register nic", nics.c_str());
}

}  // namespace

// Removes from the caller's list the names that are not among the interfaces found, and returns
// how many remain. 0 is a valid result; only a negative one is a failure.
extern "C" int VEXOWinCheckNIC(VLIBC_SZLIST *pList) {
    if (!pList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_NET_INTERFACE_INFO infos[kInterfaces];
    memset(infos, 0, sizeof infos);
    const int n = VLIBNetGetInterfaceInfo(infos, kInterfaces, VEXO_NET_IF_BONDS);
    if (n < 0) {
        return -1;
    }
    VLIBC_SZLIST *names = VLIBCSzListAlloc(1024);
    if (!names) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeNames([&] { VLIBCSzListFree(names); });
    // Bounded by the array as well as by the count, so a count above 32 cannot read past infos.
    for (int i = 0; i < n && i < kInterfaces; ++i) {
        if (VLIBCSzListPush(&names, infos[i].szName) < 0) {
            return -1;
        }
    }
    if (!VLIBCSzListAnd(pList, names, 0)) {
        return -1;
    }
    return pList->nItem;
}

extern "C" int VEXOWinGetAdvConf(VEXO_WIN_ADVCONF *pConf) {
    VLIBC_CHECK_ARG(((void *)0) != pConf, -1);
    memset(pConf, 0, sizeof *pConf);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    // A missing file, an empty section and a failed read all end in success with the structure
    // zeroed.
    if (access(VEXO_SMBINFO_CONF, F_OK) != 0 || VLIBCFileGetSection(VEXO_SMBINFO_CONF, "global", &hash) <= 0) {
        return 0;  // no options yet
    }
    auto value = [&](const char *key) { return VLIBCSzHashGetValue(hash, key); };
    // Only the exact text "yes" turns an option on; a missing key or other spelling reads as 0.
    auto yes = [&](const char *key) {
        const char *v = value(key);
        return v && strcmp(v, "yes") == 0 ? 1 : 0;
    };
    for (const Flag &f : kGeneralFlags) {
        pConf->*(f.member) = yes(f.key);
    }
    // The loop leaves the member with the value of "allow insecure widelinks", the later row. This
    // lets "wide links" decide: if it alone is "yes", the loop ends with 0 and this line makes it
    // 1.
    pConf->bWideLinks = yes("wide links");
    for (const Flag &f : kDomainFlags) {
        pConf->*(f.member) = yes(f.key);
    }
    // The value written for the flag is "dirsort".
    const char *vfs = value("vfs objects");
    pConf->bVfsDirsort = vfs && strcmp(vfs, "dirsort") == 0;
    const char *level = value("log level");
    pConf->logLevel = level ? atoi(level) : 0;
    const char *expand = value("winbind expand groups");
    pConf->winbindExpandGroups = expand ? atoi(expand) : 1;
    // Values outside 1 to 99 fall back to 1, as does text that is no number: atoi gives 0 for
    // "abc".
    if (pConf->winbindExpandGroups < 1 || pConf->winbindExpandGroups > 99) {
        pConf->winbindExpandGroups = 1;
    }
    const char *veto = value("veto files");
    snprintf(pConf->szVetoFiles, kTextSize, "%s", veto ? veto : "");
    const char *nic = value("register nic");
    snprintf(pConf->szRegisterNIC, kTextSize, "%s", nic ? nic : "");
    return 0;
}

// The selector is a bit mask of groups; the keys of a group not selected keep the values read from
// the file.
extern "C" int VEXOWinSetAdvConf(VEXO_WIN_ADVCONF conf, int selector) try {
    if (selector < VEXO_WIN_ADV_GENERAL || selector > VEXO_WIN_ADV_BOTH) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The texts are terminated before they are scanned. The structure came by value, so the
    // caller's copy is not touched.
    conf.szVetoFiles[kTextSize - 1] = '\0';
    conf.szRegisterNIC[kTextSize - 1] = '\0';
    // A text is one line of the file.
    if (netsvc::HasControlChar(conf.szVetoFiles) || netsvc::HasControlChar(conf.szRegisterNIC)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    // A missing file or section means starting from an empty hash. Other read errors stop here,
    // because going on would replace the file with the new keys alone and lose the rest.
    if (access(VEXO_SMBINFO_CONF, F_OK) == 0 && VLIBCFileGetSection(VEXO_SMBINFO_CONF, "global", &hash) < 0 &&
        VLIBCErrGet() != VLIBC_E_NOTFOUND && VLIBCErrGet() != VLIBC_E_NOSECTION) {
        return -1;
    }
    bool ok = true;
    if (selector & VEXO_WIN_ADV_DOMAIN) {
        ok = SetDomain(&hash, conf);
    }
    if (ok && (selector & VEXO_WIN_ADV_GENERAL)) {
        ok = SetGeneral(&hash, conf);
    }
    if (!ok) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    // A file left by an earlier run would keep its own [global] section.
    unlink(kSmbInfoTmp);  // path-ok: root's own /usr/vexo/etc
    if (VLIBCFileAddSection(kSmbInfoTmp, "global", hash, "    %s=%s\n") < 0) {
        unlink(kSmbInfoTmp);  // path-ok: root's own /usr/vexo/etc
        return -1;
    }
    // The rename swaps the file in one step, so a reader sees either the old options or the new
    // ones, not a part.
    if (rename(kSmbInfoTmp, VEXO_SMBINFO_CONF) != 0) {  // path-ok: root's own /usr/vexo/etc
        unlink(kSmbInfoTmp);  // path-ok: root's own /usr/vexo/etc
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
