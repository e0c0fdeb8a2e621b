// A stand-in for the maker's ACL tool "/usr/vexo/bin/vexoacltool": it records
// its arguments as every recording stand-in does (tools/service_standins.h),
// and for "-copy <source> <destination>" gives the destination the source's
// access-control list with getfacl and setfacl (package acl).
#ifndef VEXOTEST_ACL_STANDIN_H
#define VEXOTEST_ACL_STANDIN_H

#include "sandbox/sandbox.h"

namespace vexotest {

inline constexpr char kAclTool[] = "/usr/vexo/bin/vexoacltool";

// Places the stand-in (set-up, before the body).
void PlaceAclToolStandin(Sandbox &sb);

}  // namespace vexotest

#endif
