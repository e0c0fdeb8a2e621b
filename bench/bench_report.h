// The benchmarks' common main: runs them, then prints the ratio of each pair of
// results that a benchmark file registered (ours against the reference), and
// the share of each registered part in the whole it belongs to.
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

// A step timed on its own (part) and the operation that includes it (whole).
struct Share {
    const char *part;
    const char *whole;
};

struct ShareRegistration {
    ShareRegistration(const Share *shares, size_t n);
};

// One operation timed at increasing sizes (the benchmarks' names, in that
// order): the common main prints the growth exponent between each two
// neighbours, log(t2/t1) / log(n2/n1), from the median times.
struct Growth {
    const char *label;
    const char *const *names;
    const double *sizes;
    size_t n;
};

struct GrowthRegistration {
    explicit GrowthRegistration(const Growth &growth);
};

}  // namespace benchbits

#endif
