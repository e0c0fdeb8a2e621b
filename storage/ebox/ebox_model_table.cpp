// Disks per chip and fans per unit, by the model text of a handle.
#include <string_view>

#include "ebox_internal.h"

namespace {

struct ModelRow {
    const char *model;
    int disksPerChip;
    int fans;
};

constexpr ModelRow kKE2 = {"Vexotron-KE2", 5, 1};
constexpr ModelRow kKE205 = {"Vexotron-KE205", 5, 1};
constexpr ModelRow kKE206 = {"Vexotron-KE206", 5, 2};
constexpr ModelRow kKE102 = {"Vexotron-KE102", 2, 1};
constexpr ModelRow kKR2 = {"Vexotron-KR2", 4, 1};
constexpr ModelRow kKR204 = {"Vexotron-KR204", 4, 1};
constexpr ModelRow kKR205 = {"Vexotron-KR205", 4, 3};
constexpr ModelRow kKE312 = {"Vexotron-KE312", 3, 4};
constexpr ModelRow kKR312 = {"Vexotron-KR312", 3, 4};
constexpr ModelRow kKR312xp = {"Vexotron-KR312xp", 3, 4};
constexpr ModelRow kKR314 = {"Vexotron-KR314", 3, 4};
constexpr ModelRow kKR314xp = {"Vexotron-KR314xp", 3, 4};

// The rows in the order each table is searched.
constexpr const ModelRow *kDiskOrder[] = {&kKE2,    &kKE205,   &kKE206, &kKR2,     &kKR204, &kKR205,
                                          &kKE312,  &kKR312,   &kKR312xp, &kKR314, &kKR314xp, &kKE102};
constexpr const ModelRow *kFanOrder[] = {&kKE2,   &kKE205, &kKE102,   &kKE206, &kKR2,     &kKR204,
                                         &kKE312, &kKR312, &kKR312xp, &kKR314, &kKR314xp, &kKR205};

// The first row that the handle's model text equals or begins; nullptr for
// an unknown model, a chip in error handling, one whose state cannot be read
// or a handle without UniqueGet.
template <size_t N>
const ModelRow *RowOf(EBOX_HANDLE *h, const ModelRow *const (&order)[N]) {
    if (!h || vexoebox::ErrorGate(h) != vexoebox::Gate::kClear || !h->ops.UniqueGet) {
        return nullptr;
    }
    const char *text = h->ops.UniqueGet(h);
    if (!text) {
        return nullptr;
    }
    for (const ModelRow *row : order) {
        if (vexoebox::IsLeadingPart(text, row->model)) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int EboxMaxDiskGet(EBOX_HANDLE *pHandle) {
    const ModelRow *row = RowOf(pHandle, kDiskOrder);
    return row ? row->disksPerChip : -1;
}

extern "C" int EboxMaxFanGet(EBOX_HANDLE *pHandle) {
    const ModelRow *row = RowOf(pHandle, kFanOrder);
    return row ? row->fans : -1;
}
