/*
 * Builds the text of checksum lists straight from files on disk. WriteChecksumList asks
 * ChecksumLine for one line per name, feeds each line back through ChecksumTotals to sum its
 * fields, and writes the joined text in one go. ChecksumLine picks the form of a line from the
 * file's type and size, and only a non-empty regular file has its content read, once for the CRC
 * and once for the spot bytes. Failures are thrown as std::runtime_error, with the text of errno
 * added when errno is not zero, so errno is cleared first where an old value could mislead.
 */
#include "tools/cksum_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The one thing shared with the verifier: the fixed values of the list format.
#include "vexo/cksum_format.h"

namespace vexotest {

namespace {

// One 256-entry table, built bit by bit from the polynomial.
const std::array<uint32_t, 256> &CrcTable() {
    // Built on first use and kept for the life of the process. Entry 128 shows the loop: seven
    // shifts bring 128 down to 1, and the eighth step shifts that out and leaves 0xEDB88320.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Works on the raw register, without the initial value or the final xor, so that a file can be
// summed block by block by passing each result into the next call. The callers apply both.
uint32_t CrcUpdate(uint32_t crc, const unsigned char *p, size_t cb) {
    const auto &t = CrcTable();
    for (size_t i = 0; i < cb; ++i) {
        crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

// Appends errno's text only when errno is set, so a caller whose failure is not a system call's
// must have errno at 0.
[[noreturn]] void Fail(const std::string &what, const std::string &path) {
    throw std::runtime_error("cksum_list: " + what + ": " + path + (errno ? std::string(": ") + strerror(errno) : ""));
}

// Closes the descriptor on every way out, a throw included. A copy would close the same descriptor
// twice, so keep it in one place.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

}  // namespace

// No bytes give 0, because the initial value and the final xor cancel out; "123456789" gives
// 3421780262.
uint32_t Crc32Bsd3(const void *data, size_t cb) {
    return CrcUpdate(0xFFFFFFFFu, static_cast<const unsigned char *>(data), cb) ^ 0xFFFFFFFFu;
}

uint32_t Crc32Bsd3File(const std::string &path) {
    Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) {
        Fail("cannot open", path);
    }
    std::string buf(1 << 16, '\0');
    uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        ssize_t n = read(f.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Fail("cannot read", path);
        }
        if (n == 0) {
            break;
        }
        crc = CrcUpdate(crc, reinterpret_cast<const unsigned char *>(buf.data()), size_t(n));
    }
    return crc ^ 0xFFFFFFFFu;
}

// A file of 10 bytes gets 15, one of 4 bytes gets 4.
int32_t DefaultSpotOffset(int64_t cb) {
    return int32_t(cb + (cb > 4 ? cb / 2 : 0));
}

std::string ChecksumLine(const std::string &dir, const std::string &name, int32_t offset) {
    const std::string path = dir + "/" + name;
    struct stat st;
    // lstat describes a link itself, so st_size is the length of its target text. The device and
    // FIFO cases come before the size test, as such nodes usually report size 0 and would
    // otherwise be listed as empty files.
    errno = 0;
    if (lstat(path.c_str(), &st) != 0) {
        Fail("cannot stat", path);
    }
    std::ostringstream line;
    auto fixed = [&](int listed, int spot) {
        line << "0 0 " << name << ' ' << listed << ' ' << spot << '\n';
        return line.str();
    };
    if (S_ISBLK(st.st_mode)) {
        return fixed(VEXO_CKSUM_OFFSET_BLK, VEXO_CKSUM_SPOT_BLK);
    }
    if (S_ISCHR(st.st_mode)) {
        return fixed(VEXO_CKSUM_OFFSET_CHR, VEXO_CKSUM_SPOT_CHR);
    }
    if (S_ISFIFO(st.st_mode)) {
        return fixed(VEXO_CKSUM_OFFSET_FIFO, VEXO_CKSUM_SPOT_FIFO);
    }
    const int64_t size = st.st_size;
    if (size == 0) {
        line << Crc32Bsd3("", 0) << " 0 " << name << ' ' << int(VEXO_CKSUM_OFFSET_EMPTY) << ' '
             << int(VEXO_CKSUM_SPOT_EMPTY) << '\n';
        return line.str();
    }
    if (offset < 0) {
        offset = DefaultSpotOffset(size);
    }
    // The listed offset counts from the file's size, so the sampling position is what lies beyond
    // it: size 10 with offset 15 samples bytes 5 to 8.
    int64_t pos = int64_t(offset) - size;
    // The checks below are not system calls, so errno must not carry over an older error into
    // their messages.
    errno = 0;
    if (pos < 0) {
        Fail("listed offset below the size", path);
    }
    if (S_ISLNK(st.st_mode)) {
        // A link is not sampled: its spot sum is the position itself.
        line << "0 " << size << ' ' << name << ' ' << offset << ' ' << pos << '\n';
        return line.str();
    }
    if (!S_ISREG(st.st_mode)) {
        Fail("not a regular file, link or device", path);
    }
    // Four bytes from the position, or the last four when they would run past
    // the end; a file shorter than four bytes is taken whole.
    if (pos + 4 > size) {
        // With the default offset this matters for short files: size 6 gives position 3, which
        // moves to 2, and size 5 gives 2, which moves to 1.
        pos = pos > 3 ? pos - 4 : (size > 3 ? size - 4 : 0);
    }
    const size_t want = size < 4 ? size_t(size) : 4;
    unsigned char bytes[4];
    Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) {
        Fail("cannot open", path);
    }
    ssize_t got = pread(f.fd, bytes, want, pos);
    if (got != ssize_t(want)) {
        Fail("the spot bytes cannot be read (offset too far past the end?)", path);
    }
    int spot = 0;
    for (size_t i = 0; i < want; ++i) {
        spot += bytes[i];
    }
    line << Crc32Bsd3File(path) << ' ' << size << ' ' << name << ' ' << offset << ' ' << spot << '\n';
    return line.str();
}

// Splits at blanks, so a name must not contain any. Each sum wraps modulo 2^32, and the CRC is
// parsed only to step over it.
void ChecksumTotals::Add(const std::string &line) {
    std::istringstream in(line);
    std::string crc, name;
    int64_t size = 0, offset = 0, spot = 0;
    if (!(in >> crc >> size >> name >> offset >> spot)) {
        throw std::runtime_error("cksum_list: not a data line: " + line);
    }
    this->size += uint32_t(size);
    this->offset += uint32_t(offset);
    this->spot += uint32_t(spot);
}

std::string ChecksumTotals::ClosingLine() const {
    return "# Vexocksum " + std::to_string(size) + " " + std::to_string(offset) + " " + std::to_string(spot) + "\n";
}

void WriteChecksumList(const std::string &dir, const std::vector<std::string> &names, bool closing) {
    std::string text;
    ChecksumTotals totals;
    for (const std::string &name : names) {
        // All lines are made before the list is opened, so a name that fails leaves an existing
        // checksum.vexo as it was.
        std::string line = ChecksumLine(dir, name);
        totals.Add(line);
        text += line;
    }
    if (closing) {
        text += totals.ClosingLine();
    }
    const std::string path = dir + "/checksum.vexo";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a write that fails only then is noticed too.
    out.close();
    if (!out) {
        errno = 0;
        Fail("cannot write", path);
    }
}

}  // namespace vexotest
