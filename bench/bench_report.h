// The benchmarks' common main: runs them, then prints the ratio of each pair of
// results that a benchmark file registered (ours against the reference).
#ifndef BENCH_BENCH_REPORT_H
#define BENCH_BENCH_REPORT_H

#include <stddef.h>

namespace benchbits {

struct Ratio {
    const char *ours;
    const char *reference;
};

struct RatioRegistration {
    RatioRegistration(const Ratio *ratios, size_t n);
};

}  // namespace benchbits

#endif
