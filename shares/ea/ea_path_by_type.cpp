// A stream path, or the "._" form of a path.
#include <string>

#include "vexo/ea.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// Type 0 passes the request unchanged to EAPath; type 1 writes the prefixed path itself, and other
// types fail with -1.
VLIBC_UNIT("ea_path_by_type");

extern "C" int EAPathByType(int layout, const char *szPath, const char *szStream, char *szOut, int cbOut,
                            int type) try {
    if (type == 0) {
        return EAPath(layout, szPath, szStream, szOut, cbOut);
    }
    if (type != 1 || layout == 0 || !szPath || !szStream || !szOut) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The prefix goes before the whole string, not its last component: "a/b" gives "._a/b".
    if (!vlibc::CopyOut(std::string("._") + szPath, szOut, cbOut)) {
        VLIBC_ERR(VEXO_E_EA_TOO_LONG);
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
