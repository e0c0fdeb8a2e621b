// String lists and hashes: the packed list record as a database file holds it
// (unpacked, packed again, unpacked to the same items), the string splitters
// and editors, and a hash driven by the input's lines.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../fuzz_target.h"
#include "vlibc/str.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/unicode.h"

namespace {

// Copies the items out, so the result outlives changes to the list; a null item becomes an empty
// string.
std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> v;
    for (int i = 0; i < l->nItem; ++i) {
        v.emplace_back(l->ppszItem[i] ? l->ppszItem[i] : "");
    }
    return v;
}

// Input that does not unpack ends here. Otherwise the list and its repacked twin must agree in
// items and sort flags, compared before the push below changes the twin.
void Record(const uint8_t *data, size_t size) {
    VLIBC_SZLIST *l = VLIBCListDBUnpack(data, static_cast<int>(size));
    if (!l) {
        return;
    }
    const std::vector<std::string> items = Items(l);
    // cbAlloc is both the size given to the packer and the record length given to the unpacker, so
    // the two calls must use the same number.
    void *rec = VLIBCListDBPack(l, l->cbAlloc);
    VEXO_FUZZ_CHECK(rec != nullptr);
    VLIBC_SZLIST *again = VLIBCListDBUnpack(rec, l->cbAlloc);
    VEXO_FUZZ_CHECK(again != nullptr && Items(again) == items && again->sortFlags == l->sortFlags);
    // The list stays usable: items can be added, found, sorted and joined.
    VLIBCSzListPush(&again, "pushed");
    // A list in caseless order is searched caselessly only (the byte-wise find refuses it), and
    // a search stops at an item that cannot be compared caselessly (no UTF-8).
    if (again->sortFlags != VLIBC_SZLIST_SORT_CASE) {
        VEXO_FUZZ_CHECK(VLIBCSzListFind(again, "pushed") >= 0);
    } else if (std::all_of(items.begin(), items.end(), [](const std::string &item) {
                   return VLIBCUnicodeUTF8StrCaseCmp("pushed", item.c_str()) != -2;
               })) {
        VEXO_FUZZ_CHECK(VLIBCSzListCaseFind(again, "pushed") >= 0);
    }
    // Sorting waits until the searches are done, as the choice between them rests on the order the
    // record came with.
    VLIBCSzListSort(again, VLIBC_SZLIST_SORT_BYTE);
    char *joined = nullptr;
    int cb = 0;
    VLIBCSzListJoin(again, ",", &joined, &cb);
    // joined starts as null, so the free is harmless if the join set nothing.
    free(joined);
    VLIBCSzListFree(again);
    free(rec);
    VLIBCSzListFree(l);
}

void Strings(const std::string &text) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
    VLIBCStrSep(text.c_str(), ",", &l);
    // Emptied between splitters, so that the count of 2 below covers the pair's items alone.
    VLIBCSzListRemoveAll(l);
    VLIBCStrTok(text.c_str(), " \t:", &l);
    VLIBCSzListRemoveAll(l);
    if (VLIBCStrSepPair(text.c_str(), &l) == 0) {
        VEXO_FUZZ_CHECK(l->nItem == 2);
    }
    VLIBCSzListFree(l);

    std::string copy = text;
    VLIBCStrTrimSpace(copy.data(), nullptr);
    // The trim into dst is given no size, so dst must hold the whole text and its terminator; the
    // 16 spare bytes see to that.
    std::vector<char> dst(text.size() + 16);
    std::string source = text;
    VLIBCStrTrimSpace(source.data(), dst.data());
    VLIBCStrDecodeColon(text.c_str(), dst.data(), static_cast<int>(dst.size()));
    VLIBCStrBackslashEscape(text.c_str(), dst.data(), static_cast<int>(dst.size()));
    VLIBCStrCaseLower(text.c_str(), dst.data(), static_cast<int>(dst.size()));
    std::string edit = text;
    // The added bytes are zeros, so the string still ends where the text did. Each comma grows
    // from 1 byte to 7, so the size limit can be reached: 8 commas need 57 bytes with the
    // terminator, and the buffer has 24.
    edit.resize(text.size() * 2 + 8);
    VLIBCStrReplace(edit.data(), ",", "<comma>", nullptr, static_cast<int>(edit.size()));
    VLIBCStrDelete(edit.data(), "<", nullptr, static_cast<int>(edit.size()));
    // The cursor walks inside copy, which must stay alive and unchanged in size until the loop
    // ends.
    char *cursor = copy.data();
    for (int i = 0; i < 64 && VLIBCStrTokNext(&cursor, " ="); ++i) {
    }
    // Base64 turns each started group of 3 bytes into 4 characters: 10 bytes give 16, and 8 more
    // leave room for the terminator that strlen needs.
    std::vector<char> b64((text.size() + 2) / 3 * 4 + 8);
    if (VEXOEncodingBase64Encode(text.data(), static_cast<int>(text.size()), b64.data(), static_cast<int>(b64.size()), 0)) {
        std::vector<char> back(text.size() + 8);
        // Holds the room in back before the call and the decoded length after it.
        int cbBack = static_cast<int>(back.size());
        VEXO_FUZZ_CHECK(VEXOEncodingBase64Decode(b64.data(), static_cast<int>(strlen(b64.data())), back.data(), &cbBack) == 1);
        VEXO_FUZZ_CHECK(cbBack == static_cast<int>(text.size()) && memcmp(back.data(), text.data(), text.size()) == 0);
    }
    int cbRaw = static_cast<int>(dst.size());
    // Here the text itself is taken as base64; it may well be invalid, so the result is not
    // checked.
    VEXOEncodingBase64Decode(text.c_str(), static_cast<int>(text.size()), dst.data(), &cbRaw);
}

// Each line "k=v" sets, "-k" removes; the hash must agree with a map.
void HashOps(std::string_view text) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(64);
    std::map<std::string, std::string> ref;
    size_t pos = 0;
    for (int n = 0; pos < text.size() && n < 4096; ++n) {
        size_t nl = text.find('\n', pos);
        std::string line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // Tested first, so "-a=b" removes the key "a=b" and sets nothing. The hash must report a
        // removed key exactly when the map had one.
        if (!line.empty() && line[0] == '-') {
            const char *gone = VLIBCSzHashRemoveKey(h, line.c_str() + 1);
            VEXO_FUZZ_CHECK((gone != nullptr) == (ref.erase(line.substr(1)) == 1));
        } else if (line == "!clear") {
            VLIBCSzHashClear(h);
            ref.clear();
        } else {
            // Only the first '=' splits: "a=b=c" sets a to "b=c", "abc" sets abc to an empty
            // value, and an empty line sets the empty key.
            size_t eq = line.find('=');
            std::string k = line.substr(0, eq);
            std::string v = eq == std::string::npos ? "" : line.substr(eq + 1);
            // The call takes the address of h and may replace the pointer, so no other copy of it
            // is kept.
            VEXO_FUZZ_CHECK(VLIBCSzHashSetValue(&h, k.c_str(), v.c_str()) >= 0);
            ref[k] = v;
        }
    }
    // Equal counts, with each key of the map found below, also rule out extra keys in the hash.
    VEXO_FUZZ_CHECK(h->nItem == static_cast<int>(ref.size()));
    for (const auto &[k, v] : ref) {
        const char *got = VLIBCSzHashGetValue(h, k.c_str());
        VEXO_FUZZ_CHECK(got && v == got);
    }
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(512);
    VEXO_FUZZ_CHECK(VLIBCSzHashEnumKey(h, &keys) == static_cast<int>(ref.size()));
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(h);
}

}  // namespace

// The record gets the raw bytes, zeros included; the string and hash steps share one text made
// from them.
extern "C" int FuzzStrList(const uint8_t *data, size_t size) {
    Record(data, size);
    const std::string text = vexofuzz::CText(data, size);
    Strings(text);
    HashOps(text);
    return 0;
}
