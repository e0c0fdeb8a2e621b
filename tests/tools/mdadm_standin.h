// A stand-in for mdadm, for the test sandbox.
//
// Debian's mdadm is not installed for the tests (and would find no arrays
// here).  Place the script so:
//
//     sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
//     sb.WriteFile(vexotest::MdadmExaminePath("/dev/sda3"), vexotest::MdadmExamine12({...}));
//
// "/sbin/mdadm" reaches it through the sandbox's /sbin link.  Each run appends
// its arguments, "[-E][/dev/sda3]" and a newline, to kMdadmArgsLog.  "-E
// <device>" prints the file MdadmExaminePath(device) and exits 0; without one
// it prints nothing (an error on standard error) and exits 1, as for a device
// without a RAID superblock.  Any other run looks for the first line of
// kMdadmScript, "<pattern>\t<exit status>[\t<shell command>]", whose shell
// pattern matches its arguments joined by blanks ("/dev/md2 -f /dev/sdb3"),
// runs the command and exits with the status; without one it exits 1.
#ifndef VEXOTEST_MDADM_STANDIN_H
#define VEXOTEST_MDADM_STANDIN_H

#include <string>

namespace vexotest {

inline constexpr char kMdadmPath[] = "/usr/sbin/mdadm";
inline constexpr char kMdadmArgsLog[] = "/tmp/mdadm.args";
inline constexpr char kMdadmScript[] = "/tmp/mdadm.script";

std::string MdadmStandin();
// Where the stand-in finds the -E text of a device: by the device's base name.
std::string MdadmExaminePath(const std::string &device);

// The facts that the -E texts carry.
struct MdadmMember {
    std::string device;  // "/dev/sda3": the text's first line
    std::string uuid = "8a7b6c5d:4e3f2a1b:0c9d8e7f:6a5b4c3d";
    std::string name = "kxm:2";  // 1.2 metadata: "Name"
    int preferredMinor = 0;      // 0.90 metadata: "Preferred Minor"
    std::string level = "raid5";
    int raidDevices = 4;
    int role = 0;  // -1: a spare
    int events = 42;
};

// The -E text of a member with 0.90 metadata: the array's facts, then the
// device table with its "this" line, whose number is the member's role.
std::string MdadmExamine090(const MdadmMember &m);
// The -E text of a member with 1.2 metadata ("Device Role" line).
std::string MdadmExamine12(const MdadmMember &m);

}  // namespace vexotest

#endif
