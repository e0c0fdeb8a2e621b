// Whether a space has failed.
#include "vexo/space.h"

// Answers 1 for a null record or positive flags with a crashed, abnormal-group or building bit.
extern "C" int VEXOSpaceIsFailed(const SPACE_INFO *pSpace) {
    if (!pSpace) {
        return 1;
    }
    const int32_t flags = pSpace->status.flags;
    return flags > 0 && (flags & (SPACE_FLAG_CRASHED | SPACE_FLAG_VG_ABNORMAL | SPACE_FLAG_BUILDING)) ? 1 : 0;
}
