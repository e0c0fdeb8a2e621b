// Shared by the scheduler's tests: hashes from pairs, task records, whole files.
#ifndef SCHED_TESTS_SCHED_TEST_UTIL_H
#define SCHED_TESTS_SCHED_TEST_UTIL_H

#include <stdlib.h>

#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tools/hash_pairs.h"
#include "vexosched.h"
#include "vlibc/err.h"
#include "vlibc/szhash.h"

namespace schedtest {

// Lets unique_ptr release a hash through the library's own function, also when a fatal assertion
// leaves the test early.
struct HashFree {
    void operator()(VLIBC_SZHASH *h) const { VLIBCSzHashFree(h); }
};
using Hash = std::unique_ptr<VLIBC_SZHASH, HashFree>;

inline Hash MakeHash(std::initializer_list<std::pair<const char *, std::string>> pairs) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(1024);
    // The set function takes the pointer's address, so the owner is made only after the last
    // insert, from the pointer as it then stands. A failed insert is reported and the loop goes
    // on.
    for (const auto &[k, v] : pairs) {
        EXPECT_GE(VLIBCSzHashSetValue(&h, k, v.c_str()), 0) << k;
    }
    return Hash(h);
}

// Every pair of a hash.
using vexotest::PairsOf;

// The pairs of a complete stored task (the command "ls" in base64).
inline Hash StoredTask(const std::string &id = "4") {
    return MakeHash({{"id", id},
                     {"name", "Backup"},
                     {"run hour", "7"},
                     {"run min", "30"},
                     {"app", "VEXO.App"},
                     {"app name", "App"},
                     {"action", "run"},
                     {"cmd", "bHM="},
                     {"state", "enabled"},
                     {"type", "weekly"},
                     {"week", "0101010"}});
}

struct TaskFree {
    // free pairs with the calloc in NewTask; tasks from another allocator don't belong in this
    // owner.
    void operator()(VEXO_SCHED_TASK *t) const { free(t); }
};
using Task = std::unique_ptr<VEXO_SCHED_TASK, TaskFree>;

inline Task NewTask() { return Task(static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)))); }

// A file that cannot be opened reads as an empty string, so callers can't tell missing from empty.
inline std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
inline void WriteText(const std::string &path, const std::string &content) {
    // The temporary stream is closed at the end of the statement, so the content is written out
    // before the caller's next step.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace schedtest

#endif
