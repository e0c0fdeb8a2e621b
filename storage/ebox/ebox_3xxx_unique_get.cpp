// The model text of a Silicon Image unit.
#include "ebox_internal.h"

namespace vexoebox {

// Translates the host's unique text into a model text from a fixed table, or gives kUnknownModel
// when that text cannot be read.
const char *EBox3xxxUniqueGet(EBOX_HANDLE *h) {
    // Longer names stand before their own prefixes: KR204 before KR2, KR312xp before KR312.
    static constexpr ModelName kModels[] = {
        {"KR204", "Vexotron-KR204"}, {"KR2", "Vexotron-KR2"},         {"KE205", "Vexotron-KE205"},
        {"KE206", "Vexotron-KE206"}, {"KE2", "Vexotron-KE2"},         {"KE312", "Vexotron-KE312"},
        {"KR312xp", "Vexotron-KR312xp"}, {"KR312", "Vexotron-KR312"}, {"KE102", "Vexotron-KE102"},
    };
    char unique[kIdSize];
    if (!VEXOEboxHostInfoDeviceUniqueGet(h, unique, sizeof unique)) {
        return kUnknownModel;
    }
    return ModelTextOf(unique, kModels);
}

}  // namespace vexoebox
