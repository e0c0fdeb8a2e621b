// /etc/exports in exports(5) syntax, read through the exports parser library:
// the rules of a path read, written back and read again to the same rules,
// their extended form, a path moved, and the entries removed.
#include <string.h>

#include <string>
#include <vector>

#include "../fuzz_target.h"
#include "vexo/nfs.h"

namespace {

struct Rule {
    std::string host;
    int rw, squash, sync;
    bool operator==(const Rule &o) const { return host == o.host && rw == o.rw && squash == o.squash && sync == o.sync; }
};

std::vector<Rule> Rules(const VEXO_NFS_RULE_LIST *l) {
    std::vector<Rule> v;
    for (const VEXO_NFS_RULE *r = l ? l->pRule : nullptr; r; r = r->pNext) {
        v.push_back({r->szHost, r->rw, r->squash, r->sync});
    }
    return v;
}

}  // namespace

extern "C" int FuzzExports(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    const std::string file = vexofuzz::WriteScratch("exports", input);
    // The path asked for: the first word of the input when it lies under /volume.
    std::string target(input.substr(0, input.find_first_of(std::string_view(" \t\n\0", 4))));
    if (target.compare(0, 7, "/volume") != 0) {
        target = "/volume1/share";
    }
    VEXO_NFS_EXT_RULE_LIST *ext = nullptr;
    if (VEXONFSExtRuleGet(file.c_str(), target.c_str(), &ext) == 1) {
        VEXO_NFS_RULE_LIST *mapped = nullptr;
        if (VEXONFSMapExtRuleToRule(ext, &mapped) == 0) {
            VEXONFSRuleListFree(mapped);
        }
        VEXONFSExtRuleListFree(ext);
    }
    VEXO_NFS_RULE_LIST *list = nullptr;
    if (VEXONFSRuleGet(file.c_str(), target.c_str(), &list) == 1) {
        const std::vector<Rule> rules = Rules(list);
        if (VEXONFSRuleSet(file.c_str(), target.c_str(), list) == 0) {
            VEXO_NFS_RULE_LIST *back = nullptr;
            VEXO_FUZZ_CHECK(VEXONFSRuleGet(file.c_str(), target.c_str(), &back) == 1);
            VEXO_FUZZ_CHECK(Rules(back) == rules);
            VEXONFSRuleListFree(back);
        }
        VEXO_NFS_EXT_RULE_LIST *asExt = nullptr;
        if (VEXONFSMapRuleToExtRule(list, &asExt) == 0) {
            VEXONFSExtRuleListFree(asExt);
        }
        VEXONFSRuleListFree(list);
        VEXONFSRuleChangePath(file.c_str(), target.c_str(), "/volume1/moved");
        VEXONFSRuleDelete(file.c_str(), "/volume1/moved");
    }
    return 0;
}
