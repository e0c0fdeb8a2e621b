// Fixed values of the checksum list "checksum.vexo".
//
// Entries that have no data to sample (device nodes, FIFOs, empty files) get a
// fixed spot offset and a fixed spot sum in their list line.  The verifier
// expects exactly these values, so every writer of lists uses this header.
#ifndef VEXO_CKSUM_FORMAT_H
#define VEXO_CKSUM_FORMAT_H

enum {
    VEXO_CKSUM_OFFSET_BLK = 0x0B10,  // block device
    VEXO_CKSUM_OFFSET_CHR = 0x0C10,  // character device
    VEXO_CKSUM_OFFSET_FIFO = 0x0F10, // FIFO
    VEXO_CKSUM_OFFSET_EMPTY = 0,     // file of size 0

    VEXO_CKSUM_SPOT_BLK = 0x0B5D,    // block device
    VEXO_CKSUM_SPOT_CHR = 0x0C5D,    // character device
    VEXO_CKSUM_SPOT_FIFO = 0x0F5D,   // FIFO
    VEXO_CKSUM_SPOT_EMPTY = 0x0E5D,  // file of size 0
};

#endif
