#include <errno.h>
#include <sys/stat.h>

#include "file_internal.h"
#include "vlibc/file.h"

VLIBC_UNIT("file_add_line");

// Appends the line at the end of the open file, on a line of its own.  A
// failed write or sync cuts the file back to where it ended, so a failure
// leaves it as it was.
static int AppendInPlace(vlibc::UniqueFd &fd, std::string_view text) {
    off_t end = lseek(fd.get(), 0, SEEK_END);
    if (end < 0) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    std::string add;
    if (end > 0) {
        char last = '\n';
        if (pread(fd.get(), &last, 1, end - 1) != 1) {
            VLIBC_ERR(VLIBC_E_READ);
            return -1;
        }
        if (last != '\n') {
            add.push_back('\n');
        }
    }
    add.append(text);
    add.push_back('\n');
    if (!vlibc::WriteAll(fd.get(), add) || fsync(fd.get()) != 0) {
        VLIBC_ERR(VLIBC_E_WRITE);
        if (ftruncate(fd.get(), end) == 0) {
            fsync(fd.get());
        }
        return -1;
    }
    if (fd.reset() != 0) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    return 1;
}

extern "C" int VLIBCFileAddLine(const char *szFile, const char *szPattern, const char *szLine, int flags) try {
    if (!szFile || !szLine || flags < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string_view text(szLine);

    // A link is never appended through: the rewrite below replaces it.
    // path-ok: the caller's file: every caller of the file calls is checked
    vlibc::UniqueFd fd = vlibc::OpenRegular(szFile, O_RDWR | O_NOFOLLOW);
    const bool link = !fd && errno == ELOOP;
    if (!fd && !link) {
        if (errno != ENOENT) {
            // Existing but not open to us: creating it anew would lose its content.
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
        std::string content(text);
        content.push_back('\n');
        return vlibc::CreateNewFile(kUnit, szFile, content);
    }
    if (fd && !szPattern && (flags & VLIBC_FILE_AFTER)) {
        return AppendInPlace(fd, text);
    }
    fd.reset();

    vlibc::FileRewrite rw(kUnit);
    if (rw.OpenExisting(szFile) < 0 || !rw.Read(VLIBC_E_READ)) {
        return -1;
    }

    // Lines count from 1; the new line goes before line number `at`.
    long at = 1;
    if (szPattern) {
        at = vlibc::FindMatchingLine(rw.data(), szPattern, flags);
        if (at != 0 && (flags & VLIBC_FILE_AFTER)) {
            ++at;
        }
        if (at == 0) {
            rw.Abort();
            VLIBC_ERR(VLIBC_E_NOTFOUND);
            return 0;
        }
    }

    std::string &out = rw.out();
    long n = 0;
    bool written = false;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        if (++n == at) {
            out.append(text);
            out.push_back('\n');
            written = true;
        }
        out.append(raw);
        return true;
    });
    if (!written) {
        // After the last line, on a line of its own.
        if (!out.empty() && out.back() != '\n') {
            out.push_back('\n');
        }
        out.append(text);
        out.push_back('\n');
    }
    return rw.Commit() ? 1 : -1;
} VLIBC_CATCH_ALL(-1)
