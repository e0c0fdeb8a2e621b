// Drops the accounts with a user id below 1024 from the SMB password file,
// rewritten through a temporary file beside it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

namespace {

constexpr char kSmbPasswd[] = "/usr/vexo/etc/private/smbpasswd";

// A line "name:uid:..." of a system account (uid up to 1023; an empty uid
// field reads as 0).  Comments, empty lines and lines without a uid field
// are kept.
bool IsSystemAccount(const char *szLine) {
    const char *p = szLine + strspn(szLine, " \t");
    if (*p == '\0' || *p == '#' || *p == '\n' || *p == '\r') {
        return false;
    }
    const char *colon = strchr(p, ':');
    if (!colon) {
        return false;
    }
    char *end = nullptr;
    unsigned long uid = strtoul(colon + 1, &end, 10);
    return *end == ':' && uid <= 1023;
}

// Copies the kept lines; 0, or -1 after a read or write error (logged).
int FilterPasswd(FILE *in, FILE *out, const char *szTmp) {
    char *line = nullptr;
    size_t cb = 0;
    vlibc::ScopeExit freeLine([&line] { free(line); });
    while (getline(&line, &cb, in) >= 0) {
        if (!IsSystemAccount(line) && fputs(line, out) == EOF) {
            UPDLIB_LOG("fputs failed (%m) %s", line);
        }
    }
    // Buffered lines reach the disk before the file counts as written.
    const bool writeFailed = ferror(out) || fflush(out) != 0 || fsync(fileno(out)) != 0;
    if (ferror(in)) {
        UPDLIB_LOG("read smbpasswd failed (%m) %d", ferror(in));
        return -1;
    }
    if (writeFailed) {
        UPDLIB_LOG("write [%s] failed (%m) %d", szTmp, ferror(out));
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int UpdateSmbPasswd(void) try {
    vlibc::UniqueFile in = vlibc::OpenRegularStream(kSmbPasswd);
    if (!in) {
        return -1;
    }
    char tmp[] = "/usr/vexo/etc/private/smbpasswd.XXXXXX";
    int fd = mkostemp(tmp, O_CLOEXEC);
    if (fd < 0) {
        UPDLIB_LOG("mkstemp tmpfile failed, %m");
        return -1;
    }
    vlibc::UniqueFile out(fdopen(fd, "w"));
    if (!out) {
        UPDLIB_LOG("open tmpfile failed, %m");
        close(fd);
        unlink(tmp);  // path-ok: the file mkstemp made in root's own /usr/vexo/etc/private
        return -1;
    }
    int ret = FilterPasswd(in.get(), out.get(), tmp);
    in.reset();
    if (out.reset() != 0) {
        ret = -1;
    }
    if (ret == 0 && rename(tmp, kSmbPasswd) != 0) {  // path-ok: the file mkstemp made, onto root's own smbpasswd
        UPDLIB_LOG("rename [%s] to [%s] failed (%m)", tmp, kSmbPasswd);
        ret = -1;
    }
    if (ret != 0) {
        unlink(tmp);  // path-ok: the file mkstemp made in root's own /usr/vexo/etc/private
    }
    return ret;
}
VLIBC_CATCH_ALL(-1)
