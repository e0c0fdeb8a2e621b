// Verification of a directory against its checksum list "checksum.vexo".
//
// Each data line names a file and carries its CRC and size as the checksum
// program prints them, a spot offset and the sum of a few bytes found there.
// The checksum program's output passes through the fixed file /tmp/cksum.tmp;
// the program runs from an argument vector (the names come from the patch's
// list), never through the shell.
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
#include "vlibc_internal.h"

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
constexpr size_t kCmdBuf = 513;
constexpr size_t kLineBuf = 512;  // 511 characters and the NUL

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

// Writes the CRC and size of the entry to the checksum output file, as the
// line shown would: "0 0" for device nodes and FIFOs, "0 <length>" for a
// link, the checksum program's output for anything else.
int WriteCksumOutput(const std::string &path, const struct stat &st) {
    std::string shown;
    int status;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISLNK(st.st_mode)) {
        std::string text;
        bool fits;
        if (S_ISLNK(st.st_mode)) {
            fits = updt::CmdText(shown, kCmdBuf, "/bin/echo \"0 %ld\" > %s", long(st.st_size), kTmpFile) &&
                   updt::CmdText(text, kCmdBuf, "0 %ld", long(st.st_size));
        } else {
            fits = updt::CmdText(shown, kCmdBuf, "/bin/echo \"0 0\" > %s", kTmpFile);
            text = "0 0";
        }
        if (!fits) {
            return VLIBC_E_SYSTEM2;
        }
        const char *const argv[] = {kEcho, text.c_str(), nullptr};
        status = updt::Spawn(argv, updt::Redirect{kTmpFile});
    } else {
        if (!updt::CmdText(shown, kCmdBuf, "%s -o 3 %s > %s", kCksumProgram, path.c_str(), kTmpFile)) {
            return VLIBC_E_SYSTEM2;
        }
        const char *const argv[] = {kCksumProgram, "-o", "3", path.c_str(), nullptr};
        status = updt::Spawn(argv, updt::Redirect{kTmpFile});
    }
    return updt::ExitStatusOf(status) == 0 ? 0 : VLIBC_E_SYSTEM2;
}

// Checks one data line (five fields found) and gives the values it adds to the sums.
int VerifyDataLine(const char *szDir, const std::string_view *f) {
    std::string path;
    if (!updt::CmdText(path, kPathBuf, "%s/%.*s", szDir, int(f[2].size()), f[2].data())) {
        // A cut path would name another file: its status is not read.
        return VLIBC_E_STAT;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return VLIBC_E_STAT;
    }
    if (int rc = WriteCksumOutput(path, st); rc != 0) {
        return rc;
    }
    int32_t offset = Number(f[3]), spot = 0, size = 0;
    if (int rc = CksumSpotSum(path.c_str(), &offset, &spot, &size); rc != 0) {
        return rc;
    }
    if (Number(f[4]) != spot || Number(f[1]) != size) {
        return kErrValue;
    }
    return CksumTmpCompare(std::string(f[0]).c_str(), std::string(f[1]).c_str());
}

}  // namespace

extern "C" int CksumSpotSum(const char *szPath, int32_t *pOffset, int32_t *pSpot, int32_t *pSize) {
    if (szPath == nullptr || pOffset == nullptr || pSpot == nullptr || pSize == nullptr) {
        return VLIBC_E_FORMAT;
    }
    struct stat st;
    if (lstat(szPath, &st) != 0) {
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
    vlibc::UniqueFile fp(fopen(kTmpFile, "re"));
    if (!fp) {
        return VLIBC_E_OPEN;
    }
    char line[kLineBuf];
    if (fgets(line, sizeof line, fp.get()) == nullptr || line[0] == '\0' || line[0] == '\n') {
        return kErrValue;
    }
    static const size_t widths[] = {15, 15};
    std::string_view f[2];
    size_t n = SplitFields(line, widths, 2, f);
    if (szCrc == nullptr || szSize == nullptr || n < 1 || f[0] != szCrc || (n < 2 ? "" : f[1]) != szSize) {
        return kErrValue;
    }
    return 0;
}

extern "C" int CksumDirVerify(const char *szDir, int fClosingRequired) {
    if (szDir == nullptr) {
        return VLIBC_E_FORMAT;
    }
    std::string listPath;
    if (!updt::CmdText(listPath, kPathBuf, "%s/%s", szDir, UPDT_CKSUM_LIST)) {
        return VLIBC_E_OPEN;
    }
    vlibc::UniqueFile fp(fopen(listPath.c_str(), "re"));
    if (!fp) {
        return VLIBC_E_OPEN;
    }
    uint32_t sumSize = 0, sumOffset = 0, sumSpot = 0;
    bool verified = false, closingSeen = false;
    static const size_t widths[] = {15, 15, 255, 15, 15};
    char line[kLineBuf];
    while (fgets(line, sizeof line, fp.get()) != nullptr) {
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
}

extern "C" int VEXOCksumDirCheck(const char *szDir) {
    if (szDir == nullptr || szDir[0] == '\0') {
        return VLIBC_E_FORMAT;
    }
    return CksumDirVerify(szDir, 0);
}
