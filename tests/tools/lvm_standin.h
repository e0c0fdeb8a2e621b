// A stand-in for the LVM tools, dmsetup and the appliance's umount, for the
// test sandbox.
//
// This kernel has no device-mapper, so Debian's LVM tools would find nothing
// to work on.  One script is placed at every path of kLvmToolPaths:
//
//     vexotest::PlaceLvmStandins(sb, "vgs *\t0\tcat /tmp/vgs.out\n");
//
// Each run appends its program's name and its arguments, "[vgs][--noheading]..."
// and a newline, to kLvmArgsLog.  It then looks for the first line of
// kLvmScript, "<pattern>\t<exit status>[\t<shell command>]", whose shell
// pattern matches the name and the arguments joined by blanks ("pvremove -ff
// -y /dev/sdb5"), runs the command (with the program's name as $0 and its
// arguments as $1...) and exits with the status; without one it prints
// nothing and exits 0.
//
// PlaceDmsetupStandin places the same stand-in at /usr/sbin/dmsetup alone,
// and this one also appends whatever it reads on its standard input (the
// table line of "dmsetup create" or "reload") to kDmsetupInputLog.
#ifndef VEXOTEST_LVM_STANDIN_H
#define VEXOTEST_LVM_STANDIN_H

#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest {

inline constexpr char kLvmArgsLog[] = "/tmp/lvm.args";
inline constexpr char kLvmScript[] = "/tmp/lvm.script";
inline constexpr char kDmsetupInputLog[] = "/tmp/dmsetup.input";

// The tools' paths (/sbin and /bin lead there through the sandbox's links).
extern const std::vector<std::string> kLvmToolPaths;

// The script; with recordInput it also copies its standard input to kDmsetupInputLog.
std::string LvmStandin(bool recordInput = false);
// Places the stand-in at every tool path and the script.
void PlaceLvmStandins(Sandbox &sb, const std::string &script);
// Places the input-recording stand-in at /usr/sbin/dmsetup and the script.
void PlaceDmsetupStandin(Sandbox &sb, const std::string &script);

}  // namespace vexotest

#endif
