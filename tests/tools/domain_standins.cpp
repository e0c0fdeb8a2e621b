#include "tools/domain_standins.h"

#include "tools/record_lines.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vexotest {

namespace {

// Fields of a record: arguments apart by US, the parts apart by GS, line
// ends of the input as RS.
std::string Script() {
    return std::string(
               "#!/bin/sh\n"
               "d=") +
           kDomainScripts +
           "\n"
           "n=${0##*/}\n"
           "us=$(printf '\\037')\n"
           "rec=$n\n"
           "for a in \"$@\"; do rec=\"$rec$us$a\"; done\n"
           "if [ \"${PASSWD+set}\" = set ]; then pw=\"=$PASSWD\"; else pw=-; fi\n"
           "in=$(cat | tr '\\n' '\\036')\n"
           "printf '%s\\035%s\\035%s\\035%s\\n' \"$rec\" \"$pw\" \"$in\" \"$PPID\" >> \"$d/calls\"\n"
           "calls() { k=$(printf '%s' \"$1\" | tr -c 'A-Za-z0-9._-' _); c=$(cat \"$d/count.$k\" 2>/dev/null || echo 0);"
           " c=$((c + 1)); echo $c > \"$d/count.$k\"; echo $c; }\n"
           "[ -f \"$d/$n.sh\" ] && . \"$d/$n.sh\"\n"
           "exit 0\n";
}

// Empty parts are kept and an empty string gives one empty part, so the result always has a first
// element.
std::vector<std::string> Split(const std::string &s, char sep) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t end = s.find(sep, pos);
        parts.push_back(s.substr(pos, end - pos));
        if (end == std::string::npos) {
            return parts;
        }
        pos = end + 1;
    }
}

}  // namespace

std::string DomainCall::Line() const {
    std::string s;
    for (const std::string &a : args) {
        s += (s.empty() ? "" : " ") + a;
    }
    return s;
}

void PlaceDomainStandins(Sandbox &sb) {
    sb.MakeDir(kDomainScripts, 0777);
    PlaceDomainStandin(sb, "/usr/vexo/bin/wbinfo");
    PlaceDomainStandin(sb, "/usr/vexo/bin/net");
}

void PlaceDomainStandin(Sandbox &sb, const std::string &path) { sb.PlaceProgram(path, Script()); }

void SetDomainScript(const std::string &program, const std::string &script) {
    const std::string path = std::string(kDomainScripts) + "/" + program + ".sh";
    if (script.empty()) {
        unlink(path.c_str());
        return;
    }
    std::ofstream(path, std::ios::trunc) << script;
}

std::string UntakenDomainCallText() { return UntakenRecordLines(kDomainCalls); }

std::vector<DomainCall> TakeDomainCalls() {
    std::vector<DomainCall> calls;
    std::istringstream in(TakeRecordLines(kDomainCalls));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> parts = Split(line, '\035');
        DomainCall c;
        // A line without exactly four parts is skipped.
        if (parts.size() != 4) {
            continue;
        }
        c.ppid = atoi(parts[3].c_str());
        std::vector<std::string> argv = Split(parts[0], '\037');
        c.program = argv[0];
        c.args.assign(argv.begin() + 1, argv.end());
        // A lone "-" means PASSWD was unset, while "=" alone means it was set but empty; the
        // leading "=" is dropped.
        if (parts[1] != "-") {
            c.passwd = parts[1].substr(1);
        }
        c.input = parts[2];
        for (char &ch : c.input) {
            if (ch == '\036') {
                ch = '\n';
            }
        }
        calls.push_back(std::move(c));
    }
    return calls;
}

}  // namespace vexotest
