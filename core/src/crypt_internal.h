// The scrambler's table sets and its transform.
#ifndef VLIBC_CRYPT_INTERNAL_H
#define VLIBC_CRYPT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

namespace vlibc {

// P a permutation of the byte values, pInv its inverse, t a pairing
// (t[t[x]] == x, t[x] != x).  first[z] is the first 256 bytes' transform of
// z = x + j before j is taken off again: pInv[t[p[z]]].
struct ScrambleTables {
    uint8_t p[256];
    uint8_t pInv[256];
    uint8_t t[256];
    uint8_t first[256];
};

enum class ScrambleSet { kString, kDatabase };

// Fills first from p, pInv and t.
void ScrambleTablesFold(ScrambleTables *tables);

// The tables grown from a seed text (the 13 characters of the DES crypt of the
// set's key with its salt).
void ScrambleTablesFromSeed(std::string_view seed, ScrambleTables *tables);

// The tables of a set from its key material in the factory settings, which are
// read once per process.  false (logged) when the material is missing or
// unusable.
bool ScrambleTablesBuild(ScrambleSet set, ScrambleTables *tables);

// The transform: the byte x at position k, with j = k mod 256 and
// i = (k / 256) mod 256, becomes pInv[t[p[x + j] + i] - i] - j, all mod 256.
// Its own inverse.  in and out may be the same buffer.
void ScrambleTransform(const ScrambleTables &tables, const uint8_t *in, size_t len, uint8_t *out);
// true makes the transform use its byte loop even where the processor has
// the wide lookups (for the tests: both paths give the same bytes).
void ScrambleUsePlainRuns(bool plain);

// The common part of VEXOBufCrypt and VEXOBdbBufCrypt.  Checks the buffers
// (logged as the operation func of the unit, -1): both given, a size that
// holds the input, and an output that is the input itself or lies apart from
// it.  Then transforms with the tables from getTables (false: -1) and zeroes
// the output past the input's length; *pcbOut becomes cbIn.
bool ScrambleBuffersOk(const char *unit, const char *func, const void *pIn, int cbIn, const void *pOut,
                       const int *pcbOut);
void ScrambleOut(const ScrambleTables &tables, const void *pIn, int cbIn, void *pOut, int cbOut);

template <typename GetTables>
int ScrambleBuffer(const char *unit, const char *func, const void *pIn, int cbIn, void *pOut, int *pcbOut,
                   GetTables getTables) {
    if (!ScrambleBuffersOk(unit, func, pIn, cbIn, pOut, pcbOut)) {
        return -1;
    }
    const ScrambleTables *tables = getTables();
    if (!tables) {
        return -1;
    }
    ScrambleOut(*tables, pIn, cbIn, pOut, *pcbOut);
    *pcbOut = cbIn;
    return 0;
}

}  // namespace vlibc

#endif
