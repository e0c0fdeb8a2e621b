// The update log: a timestamped history of update runs, emptied at the start
// of a run once it has grown past its limit.
#include <sys/stat.h>
#include <time.h>

#include <new>
#include <string>

#include "vexo/updater.h"
#include "vlibc/err.h"

extern "C" void UpdateLogTrim(void) {
    struct stat st;
    if (stat(UPDT_LOG_FILE, &st) == 0 && st.st_size > UPDT_LOG_LIMIT) {
        VLIBCErrLogClear(UPDT_LOG_FILE);
    }
}

extern "C" void UpdateLogAppend(const char *szText) {
    if (!szText) {
        return;
    }
    char szStamp[64] = "";
    time_t now = time(nullptr);
    struct tm tmNow;
    if (localtime_r(&now, &tmNow)) {
        if (strftime(szStamp, sizeof(szStamp), "%Y/%m/%d %H:%M:%S", &tmNow) == 0) {
            szStamp[0] = '\0';
        }
    }
    try {
        std::string line;
        line.reserve(sizeof(szStamp) + 1 + std::char_traits<char>::length(szText));
        line.append(szStamp).append(1, '\t').append(szText);
        VLIBCErrLogSet(UPDT_LOG_FILE, line.c_str());
    } catch (const std::bad_alloc &) {
        // Nothing is written when the line cannot be built.
    }
}
