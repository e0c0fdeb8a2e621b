// Moves the IPsec program to /usr/sbin and its libraries under /usr/vexo/ipsec,
// or drops the old copies where the new ones are there already.
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "updater_lib_internal.h"

UPDLIB_UNIT();

namespace {

// Fixed paths only: the programs run without a shell; results are not tested.
// path-ok: fixed paths in root's own /usr/vexo
void Remove(const char *path) { vlibc::ProcSpawnWords({"/bin/rm", "-rf", path}); }
// path-ok: fixed names in root's folders (a rename)
void Move(const char *from, const char *to) { vlibc::ProcSpawnWords({"/bin/mv", from, to}); }

}  // namespace

extern "C" int UpdateIpsecPath(void) try {
    if (VLIBCFileExist("/usr/sbin/ipsec")) {
        Remove("/usr/local/sbin/ipsec");
    } else if (VLIBCFileExist("/usr/local/sbin/ipsec")) {
        Move("/usr/local/sbin/ipsec", "/usr/sbin/ipsec");
    }
    if (!VLIBCFileCheckDir("/usr/vexo/ipsec")) {
        vlibc::ProcSpawnWords({"/bin/mkdir", "-p", "/usr/vexo/ipsec"});  // path-ok: root's own /usr/vexo
    }
    if (VLIBCFileCheckDir("/usr/vexo/ipsec/lib")) {
        Remove("/usr/local/lib/ipsec");
    } else if (VLIBCFileCheckDir("/usr/local/lib/ipsec")) {
        Move("/usr/local/lib/ipsec", "/usr/vexo/ipsec/lib");
    }
    if (VLIBCFileCheckDir("/usr/vexo/ipsec/libexec")) {
        Remove("/usr/local/libexec/ipsec");
    } else if (VLIBCFileCheckDir("/usr/local/libexec/ipsec")) {
        Move("/usr/local/libexec/ipsec", "/usr/vexo/ipsec/libexec");
    }
    return 0;
}
VLIBC_CATCH_ALL(0)
