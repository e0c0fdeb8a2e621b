// Stand-in for the appliance's "cksum -o 3 FILE...": prints "<crc> <size> <file>"
// per file, the CRC-32 of ISO/IEC 8802-3 in decimal (the historic BSD
// checksum tool's algorithm 3), the size in decimal and the name as given.
// Any other option, or no file, exits 1; a file that cannot be read is named
// on standard error and the exit status is 1.
//
// The CRC is computed eight bytes at a time here (tables derived from the
// polynomial), independently of the byte-wise writer of test lists, so the two
// check each other.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace {

uint32_t gTable[8][256];

void BuildTables() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        gTable[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int t = 1; t < 8; ++t) {
            gTable[t][i] = (gTable[t - 1][i] >> 8) ^ gTable[0][gTable[t - 1][i] & 0xFF];
        }
    }
}

uint32_t Update(uint32_t crc, const unsigned char *p, size_t n) {
    while (n >= 8) {
        uint32_t lo = (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) ^ crc;
        crc = gTable[7][lo & 0xFF] ^ gTable[6][(lo >> 8) & 0xFF] ^ gTable[5][(lo >> 16) & 0xFF] ^
              gTable[4][lo >> 24] ^ gTable[3][p[4]] ^ gTable[2][p[5]] ^ gTable[1][p[6]] ^ gTable[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) {
        crc = gTable[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

unsigned char gBlock[64 * 1024];

// 0 and the CRC and size of one file, or 1 (reported on standard error).
int SumFile(const char *name) {
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "cksum: %s: %s\n", name, strerror(errno));
        return 1;
    }
    uint32_t crc = 0xFFFFFFFFu;
    unsigned long long size = 0;
    for (;;) {
        ssize_t n = read(fd, gBlock, sizeof gBlock);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fprintf(stderr, "cksum: %s: %s\n", name, strerror(errno));
            close(fd);
            return 1;
        }
        if (n == 0) {
            break;
        }
        crc = Update(crc, gBlock, size_t(n));
        size += size_t(n);
    }
    close(fd);
    printf("%lu %llu %s\n", static_cast<unsigned long>(crc ^ 0xFFFFFFFFu), size, name);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || strcmp(argv[1], "-o") != 0 || strcmp(argv[2], "3") != 0) {
        fprintf(stderr, "usage: cksum -o 3 file ...\n");
        return 1;
    }
    BuildTables();
    int rc = 0;
    for (int i = 3; i < argc; ++i) {
        if (SumFile(argv[i]) != 0) {
            rc = 1;
        }
    }
    return fflush(stdout) == 0 ? rc : 1;
}
