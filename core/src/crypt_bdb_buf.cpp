// The byte scrambler with the database table set, built once per process.
#include "crypt_internal.h"
#include "vlibc/crypt.h"
#include "vlibc_internal.h"

VLIBC_UNIT("crypt_bdb_buf");

extern "C" int VEXOBdbBufCrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) try {
    static vlibc::ScrambleTables tables;
    static bool built = false;
    return vlibc::ScrambleBuffer(kUnit, __func__, pIn, cbIn, pOut, pcbOut, []() -> const vlibc::ScrambleTables * {
        built = built || vlibc::ScrambleTablesBuild(vlibc::ScrambleSet::kDatabase, &tables);
        return built ? &tables : nullptr;
    });
} VLIBC_CATCH_ALL(-1)
