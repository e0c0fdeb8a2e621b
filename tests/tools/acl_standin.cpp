/*
 * Puts an access-list copy step in front of the shared recording script, so one shell program does
 * both; a failed copy exits with 1 before the call is recorded.
 */
#include "tools/acl_standin.h"

#include <string>

#include "tools/service_standins.h"

namespace vexotest {

void PlaceAclToolStandin(Sandbox &sb) {
    std::string recorder = RecordingStandin();
    recorder.erase(0, recorder.find('\n') + 1);  // its "#!/bin/sh" line
    sb.PlaceProgram(kAclTool,
                    "#!/bin/sh\n"
                    "if [ \"$1\" = -copy ]; then\n"
                    "  getfacl -p -- \"$2\" | setfacl --set-file=- -- \"$3\" || exit 1\n"
                    "fi\n" +
                        recorder);
}

}  // namespace vexotest
