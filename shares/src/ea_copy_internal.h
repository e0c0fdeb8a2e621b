// Shared by the metadata copies: reading one extended attribute whole.
#ifndef VEXO_EA_COPY_INTERNAL_H
#define VEXO_EA_COPY_INTERNAL_H

#include <vector>

namespace vexoea {

// The value of one attribute of szPath, read into a buffer of 1024 bytes
// first and again into one of its size when that is too small.  0, or -1
// logged (with 0x0100 when no memory).
int XattrValueGet(const char *szPath, const char *szName, std::vector<char> *pValue);

}  // namespace vexoea

#endif
