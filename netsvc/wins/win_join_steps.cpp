// The steps of a domain join: what they leave under private/ for the lists.
#include <stdio.h>

#include <string>

#include "vexo/wins.h"
#include "vlibc_internal.h"

VLIBC_UNIT("win_join_steps");

extern "C" int VEXOWinIGetKDCIP(char *szList, int cbList) try {
    VLIBC_CHECK_ARG(((void *)0) != szList, -1);
    VLIBC_CHECK_ARG(0 < cbList, -1);
    vlibc::UniqueFile fp(fopen(VEXO_KDC_IP, "re"));
    if (!fp) {
        syslog(LOG_ERR, "%s(%d) open %s failed", __func__, __LINE__, VEXO_KDC_IP);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    // The lines as read, newlines and all: the readers cut each entry at its end.
    std::string list;
    vlibc::UniqueMalloc<char> line;
    size_t cap = 0;
    bool any = false;
    while (getline(line.addr(), &cap, fp.get()) > 0) {
        if (any) {
            list += ',';
        }
        list += line.get();
        any = true;
    }
    if (!any) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    if (!vlibc::CopyOut(list, szList, cbList)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 1;
} VLIBC_CATCH_ALL(-1)
