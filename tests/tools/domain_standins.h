// Stand-ins for Samba's wbinfo and net at the appliance's paths
// (/usr/vexo/bin/), and for the other tools of a domain join, for the domain
// tests.
//
// Each call appends one record to kDomainCalls: the program's file name, its
// arguments, PASSWD as the program saw it, its standard input and the pid of
// its parent.  What the
// program answers is a shell script of the test's, kDomainScripts/<name>.sh,
// sourced with the arguments in "$@": it prints the output, writes files and
// ends with the exit status ("exit 3"); without a script the program prints
// nothing and exits with 0.  `calls KEY` in a script counts the calls made
// with that key so far (this one included), for answers that change from one
// call to the next.
#ifndef VEXOTEST_DOMAIN_STANDINS_H
#define VEXOTEST_DOMAIN_STANDINS_H

#include <optional>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest {

inline constexpr char kDomainCalls[] = "/tmp/dstand/calls";
inline constexpr char kDomainScripts[] = "/tmp/dstand";

struct DomainCall {
    std::string program;            // "wbinfo" or "net"
    std::vector<std::string> args;  // argv[1] on
    std::optional<std::string> passwd;
    std::string input;
    int ppid = 0;  // the process that started the program
    // The arguments joined by blanks, for comparisons.
    std::string Line() const;
};

// Places both stand-ins (set-up, before the body).
void PlaceDomainStandins(Sandbox &sb);
// Places one more recording stand-in (nmblookup, kinit, an rc script ...),
// named by its file name (set-up, before the body).
void PlaceDomainStandin(Sandbox &sb, const std::string &path);
// In the body: the script of a stand-in ("wbinfo" or "net"); "" removes it.
void SetDomainScript(const std::string &program, const std::string &script);
// In the body: the calls recorded since the last take, in order; each is
// taken once.
std::vector<DomainCall> TakeDomainCalls();
// In the body: the records not taken yet, as the file holds them.
std::string UntakenDomainCallText();

}  // namespace vexotest

#endif
