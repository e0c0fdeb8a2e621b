// Checksum lists ("checksum.vexo") for tests, written from the list format alone.
//
// A data line is "crc size name offset spotsum": the CRC that the appliance's
// "cksum -o 3" prints (decimal), the size, the name relative to the directory,
// the listed spot offset and the sum of the spot bytes.  The closing line is
// "# Vexocksum <sum of sizes> <sum of offsets> <sum of spot sums>", each sum
// kept to 32 bits.
#ifndef VEXOTEST_CKSUM_LIST_H
#define VEXOTEST_CKSUM_LIST_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vexotest {

// The CRC-32 of ISO/IEC 8802-3 (reflected polynomial 0xEDB88320, initial value
// and final xor 0xFFFFFFFF), as the historic BSD checksum tool's algorithm 3
// prints it.
uint32_t Crc32Bsd3(const void *data, size_t cb);
// The same over a whole file, read in blocks; throws std::runtime_error when
// the file cannot be read.
uint32_t Crc32Bsd3File(const std::string &path);

// The offset that ChecksumLine lists for a file of cb bytes when the caller has
// no preference: size + (size > 4 ? size / 2 : 0).
int32_t DefaultSpotOffset(int64_t cb);

// One data line (with its newline) for dir/name.  For a regular file offset is
// the listed spot offset and must be >= its size; for a symbolic link it must
// be >= the length of its target.  Device nodes, FIFOs and empty files get the
// fixed values of the list format and offset is not used.  A negative offset
// takes DefaultSpotOffset.  Throws std::runtime_error when dir/name cannot be
// read or the offset cannot give a valid line.
std::string ChecksumLine(const std::string &dir, const std::string &name, int32_t offset = -1);

// The sums that a closing line carries, over data lines as ChecksumLine writes them.
struct ChecksumTotals {
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t spot = 0;
    void Add(const std::string &line);  // adds fields 2, 4 and 5 of one data line
    std::string ClosingLine() const;    // "# Vexocksum <size> <offset> <spot>\n"
};

// Writes dir/checksum.vexo with one ChecksumLine (default offset) per name, in
// order, and the closing line when closing is set.
void WriteChecksumList(const std::string &dir, const std::vector<std::string> &names, bool closing = true);

}  // namespace vexotest

#endif
