// The known partition layouts.
#include "vexo/partition.h"

namespace {

constexpr uint32_t kLinux = 0x83;
constexpr uint32_t kSwap = 0x82;
constexpr uint32_t kRaid = 0xfd;

// A row from its version, flags, partitions 1 and 2 and the data gap; the two
// sizes at its head are those of partitions 1 and 2, partition 2 starts right
// behind partition 1, and the data partition shares partition 1's type.
constexpr PARTITION_LAYOUT Row(uint32_t version, uint32_t raid, uint32_t buildin, uint64_t start1, uint64_t size1,
                               uint32_t type, uint64_t size2, uint32_t type2, uint64_t gap) {
    return PARTITION_LAYOUT{version,
                            raid,
                            size1,
                            size2,
                            gap,
                            {{start1, size1, type},
                             {start1 + size1, size2, type2},
                             {PARTITION_LAYOUT_ANY, PARTITION_LAYOUT_ANY, type}},
                            buildin};
}

}  // namespace

extern "C" const PARTITION_LAYOUT gPartitionLayoutTable[PARTITION_LAYOUT_COUNT] = {
    Row(1, 0, 0, 63, 273042, kLinux, 787185, kSwap, 273042),
    Row(2, 0, 0, 63, 4980087, kLinux, 1044225, kSwap, 257040),
    Row(3, 0, 0, 63, 530082, kLinux, 787185, kSwap, 16002),
    Row(5, 0, 0, 63, 722862, kLinux, 594405, kSwap, 16002),
    Row(6, 0, 0, 63, 4980087, kLinux, 4192965, kSwap, 257040),
    Row(7, 0, 0, 256, 4980480, kLinux, 4194304, kSwap, 262144),
    Row(1, 1, 0, 63, 1574307, kRaid, 787185, kRaid, 273105),
    Row(2, 1, 0, 63, 4980087, kRaid, 1044225, kRaid, 257040),
    Row(6, 1, 0, 63, 4980087, kRaid, 4192965, kRaid, 257040),
    Row(7, 1, 0, 256, 4980480, kRaid, 4194304, kRaid, 262144),
    Row(7, 0, 1, 256, 2097152, kLinux, 3145728, kSwap, 262144),
};
