// The next entry of a folder, "." and ".." left out.
#include <dirent.h>
#include <string.h>

#include "vexo/ea.h"

// Steps through an open folder, copying each name into one static buffer, so a result lasts only
// until the next call for whichever folder; null means the end, a read error or a null folder.
extern "C" const char *EADirNextName(DIR *pDir) {
    static char name[256];
    if (!pDir) {
        return nullptr;
    }
    while (const struct dirent *e = readdir(pDir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) {
            continue;
        }
        strncpy(name, e->d_name, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        return name;
    }
    return nullptr;
}
