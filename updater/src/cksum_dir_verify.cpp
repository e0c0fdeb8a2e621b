// Verification of a directory against its checksum list "checksum.vexo".
//
// Each data line names a file and carries its CRC and size as the checksum
// program prints them, a spot offset and the sum of a few bytes found there.
// The checksum program's output passes through the fixed file /tmp/cksum.tmp,
// made fresh for every file and read back through the descriptor it was
// written to; the program runs from an argument vector (the names come from the
// patch's list), never through the shell.  A listed name must stay inside the
// directory.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "updt_internal.h"
#include "vexo/cksum_format.h"
#include "vexo/updater.h"
#include "vlibc/err.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

namespace {

// Codes of this unit that the core library has no name for.
enum {
    kErrSeek = 0x2600,    // the spot position cannot be reached
    kErrOffset = 0x3200,  // a listed spot offset below the file's size
    kErrValue = 0x3800,   // a value or a line that does not match the list
};

constexpr const char kTmpFile[] = "/tmp/cksum.tmp";
constexpr const char kCksumProgram[] = "/usr/bin/cksum";
constexpr const char kEcho[] = "/bin/echo";
constexpr size_t kPathBuf = 256;
constexpr size_t kCksumCmdBuf = 513;
constexpr size_t kLineBuf = 512;  // 511 characters and the NUL
// A list holds one line for each file of a boot-media directory (a dozen at
// most, well under 1 KiB): a list larger than this is not one.
constexpr off_t kListMax = 64 * 1024;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsFieldEnd(char c) {
    return c == '\0' || c == '\n' || IsBlank(c);
}

// Splits the line into up to n fields separated by blanks or tabs, each at most
// widths[i] characters; a longer field is cut there and its rest starts the
// next field.  Returns the number of fields found.
size_t SplitFields(const char *p, const size_t *widths, size_t n, std::string_view *out) {
    size_t count = 0;
    while (count < n) {
        while (IsBlank(*p)) {
            ++p;
        }
        if (*p == '\0' || *p == '\n') {
            break;
        }
        const char *start = p;
        while (!IsFieldEnd(*p) && size_t(p - start) < widths[count]) {
            ++p;
        }
        out[count++] = std::string_view(start, size_t(p - start));
    }
    return count;
}

// A decimal number of a list, kept to its low 32 bits.
int32_t Number(std::string_view text) {
    std::string s(text);
    return int32_t(uint32_t(strtoull(s.c_str(), nullptr, 10) & 0xFFFFFFFFu));
}

// The closing line: "#", blanks or tabs, the closing word and three sums.
bool ClosingMatches(const char *line, uint32_t sumSize, uint32_t sumOffset, uint32_t sumSpot) {
    static const size_t widths[] = {kLineBuf, kLineBuf, kLineBuf, kLineBuf};
    std::string_view f[4];
    if (SplitFields(line + 1, widths, 4, f) != 4 || f[0] != "Vexocksum") {
        return false;
    }
    const uint32_t want[3] = {sumSize, sumOffset, sumSpot};
    for (int i = 0; i < 3; ++i) {
        std::string s(f[i + 1]);
        char *end = nullptr;
        errno = 0;
        long long v = strtoll(s.c_str(), &end, 10);
        if (end == s.c_str() || *end != '\0' || errno == ERANGE || uint32_t(v) != want[i]) {
            return false;
        }
    }
    return true;
}

// A listed name names a file inside the directory: an absolute name, or one
// that climbs out through "..", would verify some other file than the one
// installed there.
bool NameStaysInside(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return false;
    }
    for (size_t pos = 0;;) {
        size_t slash = name.find('/', pos);
        if (name.substr(pos, slash == std::string_view::npos ? slash : slash - pos) == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        pos = slash + 1;
    }
}

// Writes the CRC and size of the entry to the checksum output file (open as
// fd), as the line shown would: "0 0" for device nodes and FIFOs,
// "0 <length>" for a link, the checksum program's output for anything else.
int WriteCksumOutput(const std::string &path, const struct stat &st, int fd) {
    std::string shown;
    int status;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISLNK(st.st_mode)) {
        std::string text;
        bool fits;
        if (S_ISLNK(st.st_mode)) {
            fits = updt::CmdText(shown, kCksumCmdBuf, "/bin/echo \"0 %ld\" > %s", long(st.st_size), kTmpFile) &&
                   updt::CmdText(text, kCksumCmdBuf, "0 %ld", long(st.st_size));
        } else {
            fits = updt::CmdText(shown, kCksumCmdBuf, "/bin/echo \"0 0\" > %s", kTmpFile);
            text = "0 0";
        }
        if (!fits) {
            return VLIBC_E_SYSTEM2;
        }
        const char *const argv[] = {kEcho, text.c_str(), nullptr};
        status = updt::Spawn(argv, updt::Redirect{.fd = fd});
    } else {
        if (!updt::CmdText(shown, kCksumCmdBuf, "%s -o 3 %s > %s", kCksumProgram, path.c_str(), kTmpFile)) {
            return VLIBC_E_SYSTEM2;
        }
        const char *const argv[] = {kCksumProgram, "-o", "3", path.c_str(), nullptr};
        status = updt::Spawn(argv, updt::Redirect{.fd = fd});
    }
    return updt::ExitStatusOf(status) == 0 ? 0 : VLIBC_E_SYSTEM2;
}

// The first line of the checksum output (read as a line of at most 511
// characters) against the listed CRC and size, both compared as text.
int CompareOutput(int fd, const char *szCrc, const char *szSize) {
    char line[kLineBuf];
    size_t n = 0;
    while (n < sizeof line - 1 && memchr(line, '\n', n) == nullptr) {
        ssize_t r = pread(fd, line + n, sizeof line - 1 - n, off_t(n));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        n += size_t(r);
    }
    if (char *nl = static_cast<char *>(memchr(line, '\n', n))) {
        n = size_t(nl - line) + 1;
    }
    line[n] = '\0';
    if (n == 0 || line[0] == '\0' || line[0] == '\n') {
        return kErrValue;
    }
    static const size_t widths[] = {15, 15};
    std::string_view f[2];
    size_t count = SplitFields(line, widths, 2, f);
    if (szCrc == nullptr || szSize == nullptr || count < 1 || f[0] != szCrc || (count < 2 ? "" : f[1]) != szSize) {
        return kErrValue;
    }
    return 0;
}

// Checks one data line (five fields found) and gives the values it adds to the sums.
int VerifyDataLine(const char *szDir, const std::string_view *f) {
    if (!NameStaysInside(f[2])) {
        return kErrValue;
    }
    std::string path;
    if (!updt::CmdText(path, kPathBuf, "%s/%.*s", szDir, int(f[2].size()), f[2].data())) {
        // A cut path would name another file: its status is not read.
        return VLIBC_E_STAT;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {  // path-ok: an entry of the folder the caller verifies, not followed
        return VLIBC_E_STAT;
    }
    vlibc::UniqueFd out = vlibc::OpenFixedName(kTmpFile, O_RDWR, vlibc::FixedName::kFresh);
    if (!out) {
        return VLIBC_E_SYSTEM2;  // the line shown could not have written it either
    }
    if (int rc = WriteCksumOutput(path, st, out.get()); rc != 0) {
        return rc;
    }
    int32_t offset = Number(f[3]), spot = 0, size = 0;
    if (int rc = CksumSpotSum(path.c_str(), &offset, &spot, &size); rc != 0) {
        return rc;
    }
    if (Number(f[4]) != spot || Number(f[1]) != size) {
        return kErrValue;
    }
    // The output is read back from the file written, whatever the name shows by now.
    return CompareOutput(out.get(), std::string(f[0]).c_str(), std::string(f[1]).c_str());
}

}  // namespace

extern "C" int CksumSpotSum(const char *szPath, int32_t *pOffset, int32_t *pSpot, int32_t *pSize) {
    if (szPath == nullptr || pOffset == nullptr || pSpot == nullptr || pSize == nullptr) {
        return VLIBC_E_FORMAT;
    }
    struct stat st;
    if (lstat(szPath, &st) != 0) {  // path-ok: the folder the caller verifies, not followed
        return VLIBC_E_STAT;
    }
    struct Fixed {
        bool is;
        int offset, spot;
    };
    for (const Fixed &k : {Fixed{S_ISBLK(st.st_mode), VEXO_CKSUM_OFFSET_BLK, VEXO_CKSUM_SPOT_BLK},
                           Fixed{S_ISCHR(st.st_mode), VEXO_CKSUM_OFFSET_CHR, VEXO_CKSUM_SPOT_CHR},
                           Fixed{S_ISFIFO(st.st_mode), VEXO_CKSUM_OFFSET_FIFO, VEXO_CKSUM_SPOT_FIFO}}) {
        if (k.is) {
            *pOffset = k.offset;
            *pSpot = k.spot;
            *pSize = 0;
            return 0;
        }
    }
    const int64_t size = st.st_size;
    if (size == 0) {
        *pOffset = VEXO_CKSUM_OFFSET_EMPTY;
        *pSpot = VEXO_CKSUM_SPOT_EMPTY;
        *pSize = 0;
        return 0;
    }
    int64_t pos;
    if (*pOffset < 0) {
        pos = int64_t(uint64_t(random()) % uint64_t(size));
    } else {
        pos = int64_t(*pOffset) - size;
        if (pos < 0) {
            return kErrOffset;
        }
    }
    if (S_ISLNK(st.st_mode)) {
        *pSpot = int32_t(pos);
        *pOffset = int32_t(pos);
        *pSize = int32_t(size);
        return 0;
    }
    // path-ok: the caller's file to sum, not a link (checked above)
    vlibc::UniqueFd fd(open(szPath, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return VLIBC_E_OPEN;
    }
    if (pos + 4 > size) {
        pos = pos > 3 ? pos - 4 : (size > 3 ? size - 4 : 0);
    }
    if (lseek(fd.get(), off_t(pos), SEEK_SET) == off_t(-1)) {
        return kErrSeek;
    }
    const size_t want = size < 4 ? size_t(size) : 4;
    unsigned char bytes[4];
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd.get(), bytes + got, want - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += size_t(n);
    }
    if (got < want) {
        return VLIBC_E_READ;
    }
    int32_t sum = 0;
    for (size_t i = 0; i < want; ++i) {
        sum += bytes[i];
    }
    *pSpot = sum;
    *pOffset = int32_t(pos);
    *pSize = int32_t(uint32_t(uint64_t(size) & 0xFFFFFFFFu));
    return 0;
}

extern "C" int CksumTmpCompare(const char *szCrc, const char *szSize) {
    // Only the output file as this process writes it: root's own plain file.
    vlibc::UniqueFd fd = vlibc::OpenFixedName(kTmpFile, O_RDONLY, vlibc::FixedName::kExisting);
    if (!fd) {
        return VLIBC_E_OPEN;
    }
    return CompareOutput(fd.get(), szCrc, szSize);
}

extern "C" int CksumDirVerify(const char *szDir, int fClosingRequired) try {
    if (szDir == nullptr) {
        return VLIBC_E_FORMAT;
    }
    std::string listPath;
    if (!updt::CmdText(listPath, kPathBuf, "%s/%s", szDir, UPDT_CKSUM_LIST)) {
        return VLIBC_E_OPEN;
    }
    // A FIFO there never blocks the open; only a plain file is a list.
    // path-ok: the caller's list; no FIFO, checked below
    vlibc::UniqueFd listFd(open(listPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!listFd || fstat(listFd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return VLIBC_E_OPEN;
    }
    if (st.st_size > kListMax) {
        return kErrValue;
    }
    vlibc::UniqueFile fp(fdopen(listFd.get(), "r"));
    if (!fp) {
        return VLIBC_E_OPEN;
    }
    listFd.release();
    uint32_t sumSize = 0, sumOffset = 0, sumSpot = 0;
    bool verified = false, closingSeen = false;
    static const size_t widths[] = {15, 15, 255, 15, 15};
    char line[kLineBuf];
    while (fgets(line, sizeof line, fp.get()) != nullptr) {
        if (ftello(fp.get()) > kListMax) {
            return kErrValue;  // grown past any list while it was read
        }
        if (line[0] == '\0' || line[0] == '\n') {
            return kErrValue;
        }
        if (line[0] == '#') {
            if (!ClosingMatches(line, sumSize, sumOffset, sumSpot)) {
                return kErrValue;
            }
            closingSeen = true;
            break;
        }
        std::string_view f[5];
        if (SplitFields(line, widths, 5, f) != 5) {
            return kErrValue;
        }
        if (int rc = VerifyDataLine(szDir, f); rc != 0) {
            return rc;
        }
        verified = true;
        if (feof(fp.get()) || ferror(fp.get())) {
            // A last line without its newline is checked but not counted.
            break;
        }
        sumSize += uint32_t(Number(f[1]));
        sumOffset += uint32_t(Number(f[3]));
        sumSpot += uint32_t(Number(f[4]));
    }
    if ((fClosingRequired && !closingSeen) || !verified) {
        return kErrValue;
    }
    return 0;
} catch (...) {
    return vlibc::ExceptionCaught(__FILE_NAME__, __LINE__, false);
}

extern "C" int VEXOCksumDirCheck(const char *szDir) {
    if (szDir == nullptr || szDir[0] == '\0') {
        return VLIBC_E_FORMAT;
    }
    return CksumDirVerify(szDir, 0);
}
