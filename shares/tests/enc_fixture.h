// The stand-ins of the share encryption tests: Debian's passphrase tools at
// the appliance's paths, a mount.ecryptfs that binds the lower folder over the
// share folder, an umount that fails on request, keyctl and the notification
// tool recording their calls, and a plug-in of the encryption actions.
#ifndef SHARES_TESTS_ENC_FIXTURE_H
#define SHARES_TESTS_ENC_FIXTURE_H

#include <string>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/service_standins.h"

namespace enctest {

using coretest::ReadText;

inline constexpr char kArgs[] = "/tmp/enc.args";        // the tools' argument vectors
inline constexpr char kPassSeen[] = "/tmp/enc.pass";    // what the mount stand-in found in the passphrase file
inline constexpr char kUmountFail[] = "/tmp/umount.fail";
inline constexpr char kRewrapFail[] = "/tmp/rewrap.fail";
inline constexpr char kKeyDir[] = "/usr/vexo/etc/.encrypt";
inline constexpr char kSetting[] = "$1$Kq3vTz8w";
inline constexpr char kKey[] = "Open Sesame 1";

inline std::string Recorder(const std::string &name) {
    return "echo \"" + name + " $*\" >> " + kArgs + "\n";
}

// Debian's wrap and unwrap tools at the appliance's paths; a rewrap that
// takes both passphrases on its input (Debian's asks for the new one twice);
// a mount.ecryptfs that checks the passphrase file and binds the lower
// folder over the share folder; an umount that takes -k, unmounts for real
// or fails on request.
inline void PlaceEncTools(vexotest::Sandbox &sb) {
    sb.PlaceProgram("/usr/vexo/sbin/ecryptfs-wrap-passphrase",
                    "#!/bin/sh\n" + Recorder("wrap") + "exec /usr/bin/ecryptfs-wrap-passphrase \"$@\"\n");
    sb.PlaceProgram("/usr/vexo/sbin/ecryptfs-unwrap-passphrase",
                    "#!/bin/sh\n" + Recorder("unwrap") + "exec /usr/bin/ecryptfs-unwrap-passphrase \"$@\"\n");
    sb.PlaceProgram("/usr/vexo/sbin/ecryptfs-rewrap-passphrase",
                    "#!/bin/sh\n" + Recorder("rewrap") +
                        "IFS= read -r old; IFS= read -r new\n"
                        "[ -e " + kRewrapFail + " ] && { echo broken > \"$1\"; exit 1; }\n"
                        "key=$(printf '%s\\n' \"$old\" | /usr/bin/ecryptfs-unwrap-passphrase \"$1\" 2>/dev/null | sed -n 2p)\n"
                        "[ -n \"$key\" ] || exit 1\n"
                        "printf '%s\\n%s\\n' \"$key\" \"$new\" | /usr/bin/ecryptfs-wrap-passphrase \"$1\" >/dev/null 2>&1\n");
    sb.PlaceProgram("/usr/vexo/sbin/mount.ecryptfs",
                    "#!/bin/sh\n" + Recorder("mount.ecryptfs") +
                        "file=${4#*passphrase_passwd_file=}; file=${file%%,*}\n"
                        "[ -f \"$file\" ] && [ \"$(stat -c %a \"$file\")\" = 600 ] || exit 1\n"
                        "content=$(cat \"$file\")\n"
                        "case \"$content\" in passphrase_passwd=?*) ;; *) exit 1;; esac\n"
                        "printf '%s\\n' \"${content#passphrase_passwd=}\" >> " + kPassSeen + "\n"
                        "exec /usr/bin/mount --bind \"$1\" \"$2\"\n");
    // util-linux's umount, out of the stand-in's way.
    sb.WriteFile("/usr/vexo/test/umount", ReadText("/usr/bin/umount"), 0755);
    sb.PlaceProgram("/usr/bin/umount", "#!/bin/sh\n" + Recorder("umount") + "[ -e " + kUmountFail +
                                           " ] && exit 1\nfor last; do :; done\nexec /usr/vexo/test/umount \"$last\"\n");
    vexotest::PlaceRecordingStandins(sb, {"/usr/vexo/sbin/keyctl", "/usr/vexo/bin/vexokxmnotify"});
    // A plug-in of the encryption actions that logs among the stand-ins.
    sb.PlaceProgram("/usr/libexec/share_encryption_action/record",
                    "#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
                    "echo \"plugin $1 $SHARE_NAME $SHARE_PATH $ENC_ACTION $RESULT\" >> /tmp/standin.log\n");
    sb.MakeDir("/volume1");
}

}  // namespace enctest

#endif
