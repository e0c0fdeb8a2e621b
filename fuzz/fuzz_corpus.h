// The seed corpus of the fuzz targets, built into the replay test.
#ifndef VEXO_FUZZ_CORPUS_H
#define VEXO_FUZZ_CORPUS_H

#include <stddef.h>

namespace vexofuzz {

struct CorpusFile {
    const char *target;  // the folder: the target's name
    const char *name;    // <target>/<file>
    const unsigned char *data;
    size_t size;
};

// Every file, ended by a row with a null target.
extern const CorpusFile kCorpus[];

}  // namespace vexofuzz

#endif
