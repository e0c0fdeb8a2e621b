// The transports the AFP daemon serves, from the first line of its
// configuration: "<name> -tcp -ddp ...".
#include <stdio.h>

#include <string_view>

#include "vexo/file_service.h"
#include "vlibc/lock.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("afp_network_query");

namespace {

constexpr int kLockSeconds = 5;

// Position decides, not just the word: "-tcp" counts only as the second field and "-ddp" only as
// the third. "srv -tcp -x" gives VEXO_AFP_TCP alone, "srv -ddp -tcp" gives 0, and "srv -tcp" fails
// for want of a third field.
int TransportsOf(const char *line) {
    std::string_view rest(line), fields[3];
    int n = 0;
    while (n < 3) {
        const size_t start = rest.find_first_not_of(" \t\n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const size_t end = rest.find_first_of(" \t\n");
        fields[n++] = rest.substr(0, end);
        // A last field without trailing blank has end == npos, which remove_prefix must not be
        // given.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (n < 3) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    return (fields[1] == "-tcp" ? VEXO_AFP_TCP : 0) | (fields[2] == "-ddp" ? VEXO_AFP_DDP : 0);
}

}  // namespace

extern "C" int VEXOAfpNetworkQuery(void) {
    if (VLIBCFileLock(VLIBC_LOCK_APPLE | VLIBC_LOCK_SH, kLockSeconds) != 0) {
        return -1;
    }
    int transports = -1;
    if (vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_AFPD_CONF); !fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
    } else {
        char line[256] = "";
        if (!fgets(line, sizeof line, fp.get())) {
            // An empty file ends up as a line with no fields, so TransportsOf reports
            // VLIBC_E_READ.
            line[0] = '\0';
        }
        transports = TransportsOf(line);
    }
    if (VLIBCFileUnlock(VLIBC_LOCK_APPLE) != 0) {
        return -1;
    }
    return transports;
}
