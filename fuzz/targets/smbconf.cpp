// smb.conf into the share database: the file read into a new database, every
// stored record packed and unpacked to the same bytes, the file written back
// from the database and read again to the same shares.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>

#include "../fuzz_target.h"
#include "vexo/share.h"
#include "vexo/share_db.h"
#include "vlibc/bdb.h"

namespace {

uint32_t Length(const void *packed) {
    uint32_t n;
    memcpy(&n, static_cast<const char *>(packed) + 44, 4);
    return n;
}

// The names of the database's shares; each record checked to pack and unpack
// to the same bytes.
std::set<std::string> Shares(const std::string &dbPath) {
    std::set<std::string> names;
    unlink(dbPath.c_str());
    VEXO_SHARE_DB *db = nullptr;
    if (VEXOShareDBOpen(&db, dbPath.c_str()) < 0) {
        return names;
    }
    VEXO_SHARE *share = nullptr;
    VLIBCBdbCursorSetType(db->pBdb, VLIBC_BDB_CURSOR_FIRST);
    for (int n = 0; n < 10000 && VEXOShareDBCursorGet(db, &share) == 0; ++n) {
        names.insert(share->szName);
        void *packed = VEXOShareDBPack(share);
        VEXO_FUZZ_CHECK(packed != nullptr);
        VEXO_SHARE *back = nullptr;
        VEXO_FUZZ_CHECK(VEXOShareDBUnPack(packed, static_cast<int>(Length(packed)), &back) == 0);
        void *again = VEXOShareDBPack(back);
        VEXO_FUZZ_CHECK(again && Length(again) == Length(packed) && memcmp(again, packed, Length(packed)) == 0);
        free(again);
        free(packed);
        VEXOShareFree(back);
        VEXO_SHARE *got = nullptr;
        VEXO_FUZZ_CHECK(VEXOShareDBGet(db, share->szName, &got) == 0);
        VEXOShareFree(got);
    }
    VEXOShareFree(share);
    if (!names.empty()) {
        VEXO_FUZZ_CHECK(VEXOShareDBDump(db) == 0);
    }
    VEXOShareDBClose(db);
    unlink(dbPath.c_str());
    return names;
}

}  // namespace

extern "C" int FuzzSmbConf(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(VEXO_SHARE_SMB_CONF, input));
    char name[256];
    VEXOShareParseSectionName(vexofuzz::CText(data, size).c_str(), name, sizeof name);
    VEXOShareSectionTypeGet(name);

    const std::string dbPath = vexofuzz::ScratchDir() + "/share.db";
    const std::set<std::string> first = Shares(dbPath);
    if (!first.empty()) {
        // Shares() wrote smb.conf from the database: it reads back as the same shares.
        VEXO_FUZZ_CHECK(Shares(dbPath) == first);
    }
    return 0;
}
