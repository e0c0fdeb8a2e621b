// Removes "max protocol" from both SMB configuration files.
#include "updater_lib_internal.h"

extern "C" int UpdateSmbMaxProtocol(void) {
    int defaults = RemoveSmbMaxProtocol("/usr/vexo/etc.defaults/smb.conf");
    int live = RemoveSmbMaxProtocol("/usr/vexo/etc/smb.conf");
    return defaults < 0 || live < 0 ? -1 : 0;
}
