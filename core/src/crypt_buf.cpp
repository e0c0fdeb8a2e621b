// The byte scrambler with the string table set, rebuilt at every call.
#include "crypt_internal.h"
#include "vlibc/crypt.h"
#include "vlibc_internal.h"

VLIBC_UNIT("crypt_buf");

// The tables live on this call's stack, so calls share no built tables. ScrambleBuffer runs the
// lambda only after the buffers pass its checks.
extern "C" int VEXOBufCrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) try {
    vlibc::ScrambleTables tables;
    return vlibc::ScrambleBuffer(kUnit, __func__, pIn, cbIn, pOut, pcbOut, [&]() -> const vlibc::ScrambleTables * {
        return vlibc::ScrambleTablesBuild(vlibc::ScrambleSet::kString, &tables) ? &tables : nullptr;
    });
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOBufEncrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    return VEXOBufCrypt(pIn, cbIn, pOut, pcbOut);
}

// The same call as encryption, because the transform is its own inverse.
extern "C" int VEXOBufDecrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    return VEXOBufCrypt(pIn, cbIn, pOut, pcbOut);
}
