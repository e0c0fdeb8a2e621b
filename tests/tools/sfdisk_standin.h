// A stand-in for the platform's sfdisk, for the test sandbox.
//
// The platform's tool answers "sfdisk -l -uS -N<n> /dev/<disk>" with one line per partition:
//
//     /dev/<disk><n> <start> <end> <size> <type-hex> Linux
//
// Debian ships no such tool at /sbin/sfdisk.  Place the script so:
//
//     sb.PlaceProgram("/usr/sbin/sfdisk", vexotest::SfdiskStandin({{"hda", 1, 63, 273042, 0x83}}));
//
// Use that path.  In the sandbox /sbin is a link to usr/sbin, so the code's "/sbin/sfdisk" runs
// it; PlaceProgram("/sbin/sfdisk", ...) itself does not work (the fixture has no usr/sbin for the
// link to lead to when the set-up writes through it, and the set-up throws).  On a host that has
// its own /usr/sbin/sfdisk the script is bound over it; on one without, it is the fixture's own.
#ifndef VEXOTEST_SFDISK_STANDIN_H
#define VEXOTEST_SFDISK_STANDIN_H

#include <stdint.h>

#include <string>
#include <vector>

namespace vexotest {

// One partition the stand-in knows.  disk may be given with or without "/dev/".
struct SfdiskPartition {
    std::string disk;
    int number;
    uint64_t start;
    int64_t size;
    unsigned type;
};

// Where every run of the stand-in appends its arguments, one run per line.
inline constexpr char kSfdiskArgsLog[] = "/tmp/sfdisk.args";

// The text of a "#!/bin/sh" script: for "-l -uS -N<n> /dev/<disk>" of a known partition it
// prints its one line (end = start + size - 1) and exits 0; for anything else it prints nothing
// and exits 1.  Each run first appends SfdiskArgsRecord(its arguments) to kSfdiskArgsLog.
std::string SfdiskStandin(const std::vector<SfdiskPartition> &parts);

// Where the disk-backed stand-in finds util-linux sfdisk (a copy of the host's, since the
// stand-in itself is bound over /usr/sbin/sfdisk).
inline constexpr char kSfdiskUtilLinux[] = "/opt/util-linux/sfdisk";

// The text of a "#!/bin/sh" stand-in that works on the real tables of the disks (loop-backed
// images) through util-linux sfdisk at kSfdiskUtilLinux.  It records its arguments as above and:
//   -l -uS -N<n> <disk>     prints the partition's line from the disk's table (exit 1 without one);
//   -M1 <disk>              writes the 0x55 0xAA signature into sector 0 where it is missing;
//   --fast-delete a:b|-1 <disk>   deletes the existing partitions a to b (all), highest first;
//   -N<n> ... -o0 -z0 -t0 ... <disk>   deletes partition n when it exists;
//   -N<n> [-j<gap>|-o<start>] -z<size>|-z-1 -t<hex> [-E] <disk>   creates partition n at start,
//                           or gap sectors behind the end of partition n - 1 (the start of the
//                           disk for n = 1), of size sectors or up to the end.
// Anything else exits 1.  -uS, -q, -f, -F, -D, -A and --no-reread are taken and ignored.
std::string SfdiskDiskStandin();
// Places SfdiskDiskStandin() at /usr/sbin/sfdisk and util-linux sfdisk at kSfdiskUtilLinux.
class Sandbox;
void PlaceSfdiskDiskStandin(Sandbox &sb);

// The line that the stand-in records for one run with these arguments (without argv[0]):
// each argument in brackets, "[-l][-uS][-N1][/dev/hda]", and a newline.
std::string SfdiskArgsRecord(const std::vector<std::string> &args);

}  // namespace vexotest

#endif
