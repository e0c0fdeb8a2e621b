// The settings file /etc/vexoinfo.conf: its yes/no settings, the copy of a
// setting to /tmp and back, and the settings writer read back.
#include <ctype.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "../fuzz_target.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/settings.h"

extern "C" int FuzzSettings(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(VLIBC_INFO_CONF, input));
    // A key of the file: the first line's text up to '=' or a blank.
    std::string key(input.substr(0, input.find_first_of(std::string_view("=\n \t\0", 5))));
    if (key.empty()) {
        key = "enable_ftp";
    }
    vlibc::ConfSettingIsYes(key.c_str(), 0);
    vlibc::ConfSettingIsYes("support_ssd_cache", 0);
    char buf[64];
    if (VLIBCINFOCopyKeyValToTmp(key.c_str()) == 0) {
        VLIBCINFOGetKeyValFromTmp(key.c_str(), buf, sizeof buf);
        std::string tmp = "/tmp/" + key;
        unlink(tmp.c_str());
    }
    VLIBCINFOGetKeyValFromTmp(key.c_str(), buf, sizeof buf);

    // A plain setting written reads back as written.
    std::string plainKey;
    for (char c : key) {
        if (isalnum(static_cast<unsigned char>(c)) || c == '_') {
            plainKey.push_back(c);
        }
    }
    if (plainKey.empty()) {
        plainKey = "fuzz_key";
    }
    if (VLIBCINFOSetKeyValue(plainKey.c_str(), "fuzz value") == 0) {
        char back[64] = "";
        int n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, plainKey.c_str(), back, sizeof back, 0);
        VEXO_FUZZ_CHECK(n == int(sizeof "fuzz value") && strcmp(back, "fuzz value") == 0);
    }
    return 0;
}
