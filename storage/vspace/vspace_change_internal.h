// Shared by the virtual-space create, delete and change units: the working
// set of one change.
#ifndef VEXO_VSPACE_CHANGE_INTERNAL_H
#define VEXO_VSPACE_CHANGE_INTERNAL_H

#include "vexo/vspace.h"

namespace vexovspace {

// A space's UUID text and layer record (VEXOVSpaceCommonInputGet), freed
// with the scope.
class WorkingSet {
public:
    WorkingSet() = default;
    WorkingSet(const WorkingSet &) = delete;
    WorkingSet &operator=(const WorkingSet &) = delete;
    ~WorkingSet() { VEXOVSpaceCommonInputFree(uuid_, hash_); }
    // 0, or -1 (the callee's code).
    int Get(const SPACE_INFO *pSpace) { return VEXOVSpaceCommonInputGet(pSpace, &uuid_, &hash_); }
    // The space's UUID; null when it has none.
    const char *uuid() const { return uuid_; }
    bool UuidEmpty() const { return !uuid_ || !*uuid_; }
    VLIBC_SZHASH *hash() const { return hash_; }
    VLIBC_SZHASH **hashAddr() { return &hash_; }
    // The key of the space's line: its UUID, else the key its record was read
    // under; null when it has neither (no line to touch).
    const char *LineKey() const {
        return UuidEmpty() ? VLIBCSzHashGetValue(hash_, "UUID") : uuid_;
    }

private:
    char *uuid_ = nullptr;
    VLIBC_SZHASH *hash_ = nullptr;
};

}  // namespace vexovspace

#endif
