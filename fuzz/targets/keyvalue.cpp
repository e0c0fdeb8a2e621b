// key=value files and line files: every reader over the input, then the
// writers with a key and value taken from it.
#include <string.h>

#include <string>

#include "../fuzz_target.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

namespace {

// The first line of the input split at its first '=' (raw), as key and value.
void KeyAndValue(std::string_view input, std::string &key, std::string &value) {
    std::string_view first = input.substr(0, input.find_first_of(std::string_view("\n\0", 2)));
    size_t eq = first.find('=');
    key.assign(first.substr(0, eq));
    value.assign(eq == std::string_view::npos ? std::string_view("v") : first.substr(eq + 1));
}

}  // namespace

extern "C" int FuzzKeyValue(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    const std::string file = vexofuzz::WriteScratch("kv.conf", input);
    std::string key, value;
    KeyAndValue(input, key, value);
    const int flags = size > 0 ? data[size - 1] & 0x0607 : 0;

    char buf[128];
    for (int f : {0, 1}) {
        int n = VLIBCFileGetKeyValue(file.c_str(), key.c_str(), buf, sizeof buf, f);
        // (The last-match mode measures values after a line without one but
        // copies them no more.)
        VEXO_FUZZ_CHECK(n <= 0 || f == 1 || (n <= int(sizeof buf) && strlen(buf) + 1 == size_t(n)));
        VLIBCFileGetKeyValue(file.c_str(), key.c_str(), nullptr, 0, f);
    }
    VLIBCFileCheckKeyValue(file.c_str(), key.c_str(), value.c_str(), 7);

    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    VLIBCFileGetPair(file.c_str(), &hash);
    VLIBCSzHashClear(hash);
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(256);
    VLIBCFileGetKeys(file.c_str(), nullptr, &hash, "=:");
    VLIBCSzListPush(&keys, key.c_str());
    VLIBCSzListPush(&keys, "version");
    VLIBCSzHashClear(hash);
    VLIBCFileGetKeys(file.c_str(), keys, &hash, " \t=");
    VLIBC_SZLIST *lines = VLIBCSzListAlloc(1024);
    VLIBCFileReadLines(file.c_str(), &lines);
    VLIBCFileGetLine(file.c_str(), key.c_str(), buf, sizeof buf, flags);
    VLIBCFileLineMatch(std::string(input.substr(0, input.find('\0'))).c_str(), key.c_str(), flags);

    // The writers, each on a fresh copy of the input.
    VLIBCFileSetKeyValue(file.c_str(), key.c_str(), value.c_str(), "%s=\"%s\"\n");
    VLIBCFileGetKeyValue(file.c_str(), key.c_str(), buf, sizeof buf, 0);
    vexofuzz::WriteScratch("kv.conf", input);
    VLIBCFileRemoveKey(file.c_str(), key.c_str());
    vexofuzz::WriteScratch("kv.conf", input);
    VLIBC_SZHASH *set = VLIBCSzHashAlloc(256);
    VLIBC_SZHASH *remove = VLIBCSzHashAlloc(256);
    VLIBCSzHashSetValue(&set, key.c_str(), value.c_str());
    VLIBCSzHashSetValue(&set, "fuzz_new", "1");
    VLIBCSzHashSetValue(&remove, value.c_str(), "");
    VLIBCFileSetKeys(file.c_str(), set, remove, nullptr);
    vexofuzz::WriteScratch("kv.conf", input);
    VLIBCFileAddLine(file.c_str(), key.c_str(), value.c_str(), flags);
    vexofuzz::WriteScratch("kv.conf", input);
    VLIBCFileSetLine(file.c_str(), key.c_str(), (flags & 1) ? nullptr : value.c_str(), flags);
    VLIBCFileGetPair(file.c_str(), &hash);

    VLIBCSzHashFree(set);
    VLIBCSzHashFree(remove);
    VLIBCSzListFree(lines);
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(hash);
    return 0;
}
