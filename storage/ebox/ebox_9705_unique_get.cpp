// The model text of a Marvell unit.
#include "ebox_internal.h"

// Reads the chip's Unique key and looks it up by exact match, so "KR314" never matches "KR314xp";
// a null handle, failed read or unlisted name gives "Unknown", not null.
VLIBC_UNIT("ebox_9705_unique_get");

namespace vexoebox {

const char *EBox9705UniqueGet(EBOX_HANDLE *h) {
    static constexpr ModelName kModels[] = {
        {"KR205", "Vexotron-KR205"}, {"KR314", "Vexotron-KR314"}, {"KR314xp", "Vexotron-KR314xp"}};
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return kUnknownModel;
    }
    char unique[kIdSize];
    if (!VEXOEboxHostInfoDeviceUniqueGet(h, unique, sizeof unique)) {
        VLIBC_ERR(VEXO_EBOX_E_GPIO);
        return kUnknownModel;
    }
    return ModelTextOf(unique, kModels);
}

}  // namespace vexoebox
