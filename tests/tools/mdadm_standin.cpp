/*
 * Produces the text of a fake mdadm and of the superblock reports it prints. MdadmStandin returns
 * a shell script that handles "-E <device>" by printing a prepared file and every other command
 * line by pattern. MdadmExaminePath names that prepared file, and MdadmExamine090 and
 * MdadmExamine12 fill it for the two metadata formats. These functions only return strings; the
 * caller must place them in the sandbox before the script runs.
 */
#include "tools/mdadm_standin.h"

#include <string>

namespace vexotest {

std::string MdadmStandin() {
    // The leading std::string is needed because a literal and a char array cannot be joined with
    // +. Just two arguments starting with -E take the examine branch, so "-E" with two devices is
    // matched against kMdadmScript instead. Arguments are logged before either branch, so failing
    // runs leave a line too.
    return std::string("#!/bin/sh\n"
                       "# Stand-in for mdadm: prints the -E texts the test left.\n"
                       "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> ") +
           kMdadmArgsLog + "\nprintf '\\n' >> " + kMdadmArgsLog +
           "\n"
           "if [ \"$#\" -ne 2 ] || [ \"$1\" != -E ]; then\n"
           "    [ -f " + std::string(kMdadmScript) + " ] || exit 1\n"
           "    words=\"$*\"\n"
           "    while IFS='	' read -r pat status action; do\n"
           "        case \"$words\" in\n"
           "        $pat) [ -z \"$action\" ] || sh -c \"$action\"; exit \"$status\" ;;\n"
           "        esac\n"
           "    done < " + std::string(kMdadmScript) + "\n"
           "    exit 1\n"
           "fi\n"
           "f=/tmp/mdadm.examine/${2##*/}\n"
           "if [ ! -f \"$f\" ]; then\n"
           "    echo \"mdadm: No md superblock detected on $2.\" >&2\n"
           "    exit 1\n"
           "fi\n"
           "cat \"$f\"\n";
}

std::string MdadmExaminePath(const std::string &device) {
    return "/tmp/mdadm.examine/" + device.substr(device.rfind('/') + 1);
}

std::string MdadmExamine090(const MdadmMember &m) {
    // The role is printed as a plain number, with no wording for a spare as in MdadmExamine12.
    const std::string n = std::to_string(m.role);
    std::string s = m.device + ":\n"
                    "          Magic : a92b4efc\n"
                    "        Version : 0.90.00\n"
                    "           UUID : " + m.uuid + " (local to host kxm)\n"
                    "  Creation Time : Tue Dec  1 10:20:30 2026\n"
                    "     Raid Level : " + m.level + "\n"
                    "  Used Dev Size : 2490176 (2.37 GiB 2.55 GB)\n"
                    "     Array Size : 2490176 (2.37 GiB 2.55 GB)\n"
                    "   Raid Devices : " + std::to_string(m.raidDevices) + "\n"
                    "  Total Devices : " + std::to_string(m.raidDevices) + "\n"
                    "Preferred Minor : " + std::to_string(m.preferredMinor) + "\n"
                    "\n"
                    "    Update Time : Tue Dec 15 08:00:00 2026\n"
                    "          State : clean\n"
                    " Active Devices : " + std::to_string(m.raidDevices) + "\n"
                    "Working Devices : " + std::to_string(m.raidDevices) + "\n"
                    " Failed Devices : 0\n"
                    "  Spare Devices : 0\n"
                    "       Checksum : 6a2f4c1e - correct\n"
                    "         Events : " + std::to_string(m.events) + "\n"
                    "\n"
                    "\n"
                    "      Number   Major   Minor   RaidDevice State\n"
                    "this     " + n + "       8        1        " + n + "      active sync   " + m.device + "\n"
                    "\n";
    // Gives each member 16 minors, as Linux does for sd disks, and takes the first partition: i =
    // 0, 1, 2 give 1, 17, 33.
    for (int i = 0; i < m.raidDevices; ++i) {
        s += "   " + std::to_string(i) + "     " + std::to_string(i) + "       8       " + std::to_string(16 * i + 1) +
             "        " + std::to_string(i) + "      active sync\n";
    }
    return s;
}

std::string MdadmExamine12(const MdadmMember &m) {
    // Any negative role counts as a spare; role 2 gives "Active device 2".
    const std::string role = m.role < 0 ? "spare" : "Active device " + std::to_string(m.role);
    // The sizes, layout and array state are fixed text and do not follow raidDevices or level.
    return m.device + ":\n"
                      "          Magic : a92b4efc\n"
                      "        Version : 1.2\n"
                      "    Feature Map : 0x0\n"
                      "     Array UUID : " + m.uuid + "\n"
                      "           Name : " + m.name + "  (local to host kxm)\n"
                      "  Creation Time : Tue Dec  1 10:20:30 2026\n"
                      "     Raid Level : " + m.level + "\n"
                      "   Raid Devices : " + std::to_string(m.raidDevices) + "\n"
                      "\n"
                      " Avail Dev Size : 7804592128 sectors (3.63 TiB 4.00 TB)\n"
                      "     Array Size : 11706887168 KiB (10.90 TiB 11.99 TB)\n"
                      "    Data Offset : 264192 sectors\n"
                      "   Super Offset : 8 sectors\n"
                      "          State : clean\n"
                      "    Device UUID : 1c2d3e4f:5a6b7c8d:9e0f1a2b:3c4d5e6f\n"
                      "\n"
                      "    Update Time : Tue Dec 15 08:00:00 2026\n"
                      "       Checksum : 5b1c2d3e - correct\n"
                      "         Events : " + std::to_string(m.events) + "\n"
                      "\n"
                      "         Layout : left-symmetric\n"
                      "     Chunk Size : 64K\n"
                      "\n"
                      "   Device Role : " + role + "\n"
                      "   Array State : AAAA ('A' == active, '.' == missing, 'R' == replacing)\n";
}

}  // namespace vexotest
