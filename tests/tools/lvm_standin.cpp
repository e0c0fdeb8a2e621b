/*
 * Builds one shell script that plays every LVM tool and tells them apart by the name it is run
 * under. PlaceLvmStandins puts that text at each path of kLvmToolPaths, and PlaceDmsetupStandin
 * puts the input-recording form at dmsetup alone. Both write the answers to the same kLvmScript.
 */
#include "tools/lvm_standin.h"

#include <string>
#include <vector>

namespace vexotest {

const std::vector<std::string> kLvmToolPaths = {
    "/usr/sbin/vgs",      "/usr/sbin/pvs",      "/usr/sbin/lvs",      "/usr/sbin/vgchange", "/usr/sbin/pvcreate",
    "/usr/sbin/vgextend", "/usr/sbin/lvextend", "/usr/sbin/lvremove", "/usr/sbin/pvremove", "/usr/sbin/vgremove",
    "/usr/sbin/lvm",      "/usr/sbin/dmsetup",  "/usr/bin/umount",
};

std::string LvmStandin(bool recordInput) {
    const std::string log(kLvmArgsLog);
    const std::string script(kLvmScript);
    // Input is copied before the script check, so it is recorded even when no script exists. An
    // action reads /dev/null because the loop's own standard input is the script file, whose
    // remaining lines it would otherwise swallow.
    return "#!/bin/sh\n"
           "# Stand-in for the LVM tools: records its arguments, answers by script.\n"
           "name=${0##*/}\n"
           "{ printf '[%s]' \"$name\"; for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'; } >> " +
           log + "\n" + (recordInput ? std::string("cat >> ") + kDmsetupInputLog + "\n" : std::string()) +
           "[ -f " + script + " ] || exit 0\n"
           "words=\"$name $*\"\n"
           "while IFS='\t' read -r pat status action; do\n"
           "    case \"$words\" in\n"
           "    $pat) [ -z \"$action\" ] || sh -c \"$action\" \"$name\" \"$@\" < /dev/null; exit \"$status\" ;;\n"
           "    esac\n"
           "done < " + script + "\n"
           "exit 0\n";
}

void PlaceLvmStandins(Sandbox &sb, const std::string &script) {
    const std::string standin = LvmStandin();
    for (const std::string &path : kLvmToolPaths) {
        sb.PlaceProgram(path, standin);
    }
    sb.WriteFile(kLvmScript, script);
}

void PlaceDmsetupStandin(Sandbox &sb, const std::string &script) {
    sb.PlaceProgram("/usr/sbin/dmsetup", LvmStandin(true));
    sb.WriteFile(kLvmScript, script);
}

}  // namespace vexotest
