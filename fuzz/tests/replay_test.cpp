// Every seed and reproducer of fuzz/corpus/ replayed through its target's
// entry, as the fuzzers run them: a reader or writer that breaks its promise
// aborts, and the sanitizer build reports memory errors and undefined
// behaviour.  Targets that write fixed paths run inside the sandbox.
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_corpus.h"
#include "fuzz_target.h"
#include "sandbox/sandbox.h"

namespace {

using vexofuzz::kCorpus;
using vexofuzz::kTargets;
using vexofuzz::Target;

std::string ReadBuilt(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(FuzzCorpus, EveryTargetHasSeedsAndEverySeedATarget) {
    std::set<std::string> targets, seeded;
    for (const Target *t = kTargets; t->name; ++t) {
        targets.insert(t->name);
    }
    for (const vexofuzz::CorpusFile *f = kCorpus; f->target; ++f) {
        seeded.insert(f->target);
    }
    EXPECT_EQ(targets, seeded);
}

class Replay : public testing::TestWithParam<const Target *> {};

TEST_P(Replay, SeedsAndReproducersRunClean) {
    const Target &t = *GetParam();
    if (t.dirs) {
        VEXO_REQUIRE_SANDBOX();
        vexotest::Sandbox sb;
        for (const vexofuzz::FixedDir *d = t.dirs; d->path; ++d) {
            // The host's /usr is bound read-only: its folders are left as
            // they are, files placed in them are the fixture's.
            struct stat st;
            const bool hostUsr = std::string(d->path).rfind("/usr/", 0) == 0 && stat(d->path, &st) == 0;
            if (d->kind == vexofuzz::FixedDir::kKeep && !hostUsr) {
                sb.MakeDir(d->path);
            }
        }
        for (const vexofuzz::Standin *s = t.standins; s && s->path; ++s) {
            if (s->script) {
                sb.PlaceProgram(s->path, s->script);
            } else {
                sb.WriteFile(s->path, ReadBuilt(VEXO_EXPORTENT_BUILT), 0755);
            }
        }
        VEXO_SANDBOX_BODY(sb);
        // The folders that start empty are made so here, as the fuzzer does.
        ASSERT_TRUE(vexofuzz::EnterPrivateDirs(t, /*emptyOnly=*/true));
    }
    int replayed = 0;
    for (const vexofuzz::CorpusFile *f = kCorpus; f->target; ++f) {
        if (std::string(f->target) == t.name) {
            SCOPED_TRACE(f->name);
            EXPECT_EQ(0, t.entry(f->data, f->size));
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

std::vector<const Target *> AllTargets() {
    std::vector<const Target *> v;
    for (const Target *t = kTargets; t->name; ++t) {
        v.push_back(t);
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, testing::ValuesIn(AllTargets()),
                         [](const testing::TestParamInfo<const Target *> &info) { return std::string(info.param->name); });

}  // namespace
