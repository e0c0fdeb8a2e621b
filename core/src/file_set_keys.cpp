/*
 * Rewrites a key=value file from two hashes in one pass over its lines. A pair line whose key is
 * in pRemove is dropped, one whose key is in pSet is written anew, and comments, blank lines and
 * other pairs are copied as they stand. Each handled key leaves its hash, so what remains in pSet
 * after the pass is new and is appended at the end. The new text gathers in rw.out() until Commit,
 * and the result counts lines dropped, replaced and appended.
 */
#include <errno.h>
#include <string.h>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("file_set_keys");

static constexpr const char kKeysFormat[] = "%s=%s\n";

extern "C" int VLIBCFileSetKeys(const char *szFile, VLIBC_SZHASH *pSet, VLIBC_SZHASH *pRemove,
                                const char *szFormat) try {
    if (!szFile || !pSet || !vlibc::IsWritableHash(pSet)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *fmt = szFormat ? szFormat : kKeysFormat;

    vlibc::FileRewrite rw(kUnit);
    int rc = rw.Open(szFile);
    if (rc == 0) {
        rc = rw.OpenNew(szFile, 0644, geteuid(), getegid());
    }
    if (rc < 0 || !rw.Read(VLIBC_E_WRITE)) {
        return -1;
    }

    std::string &out = rw.out();
    std::string key;
    int count = 0;
    bool ok = true;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        std::string_view text = vlibc::TrimSpaceView(vlibc::CText(raw));
        if (text.empty() || text.front() == '#' || text.front() == ';') {
            out.append(raw);
            return true;
        }
        // Leading '=' signs are skipped before the key is cut: "=a=b" gives the key "a", and a
        // line of '=' alone gives an empty key.
        size_t b = text.find_first_not_of('=');
        std::string_view field;
        if (b != std::string_view::npos) {
            size_t e = text.find('=', b);
            field = text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
        }
        key.assign(vlibc::TrimSpaceView(field));
        // Removal is tried first, so it wins for a key in both hashes. The key then leaves
        // pRemove, and a second line with it is looked up in pSet.
        if (pRemove && VLIBCSzHashGetValue(pRemove, key.c_str())) {
            if (!VLIBCSzHashRemoveKey(pRemove, key.c_str())) {
                VLIBC_LOG(LOG_ERR, "VLIBCSzHashRemoveKey() szKey=%s", key.c_str());
                ok = false;
            } else {
                ++count;
            }
        } else if (const char *value = VLIBCSzHashGetValue(pSet, key.c_str())) {
            if (!vlibc::AppendFormat(out, fmt, key.c_str(), value)) {
                VLIBC_ERR(VLIBC_E_WRITE);
                ok = false;
            } else if (!VLIBCSzHashRemoveKey(pSet, key.c_str())) {
                VLIBC_LOG(LOG_ERR, "VLIBCSzHashRemoveKey() szKey=%s", key.c_str());
                ok = false;
            } else {
                ++count;
            }
        } else {
            out.append(raw);
        }
        if (!ok) {
            std::string line(vlibc::CText(raw));
            VLIBC_LOG(LOG_ERR, "VLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s", line.c_str(), fmt);
        }
        return ok;
    });
    if (!ok) {
        return -1;
    }

    if (pSet->nItem > 0) {
        VLIBC_SZLIST *keys = VLIBCSzListAlloc(1024);
        if (!keys) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        vlibc::ScopeExit freeKeys([&] { VLIBCSzListFree(keys); });
        if (VLIBCSzHashEnumKey(pSet, &keys) < 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCSzHashEnumKey() failed!");
            return -1;
        }
        // An unfinished last line is ended once, before the first appended pair; otherwise "a=1"
        // and a new b would share a line.
        bool newline = !out.empty() && out.back() != '\n';
        for (int i = 0; i < keys->nItem; ++i) {
            const char *k = keys->ppszItem[i];
            if (!*k) {
                continue;
            }
            if (newline) {
                out.push_back('\n');
                newline = false;
            }
            if (!vlibc::AppendFormat(out, fmt, k, VLIBCSzHashGetValue(pSet, k))) {
                VLIBC_ERR(VLIBC_E_WRITE);
                return -1;
            }
            ++count;
        }
        // Emptied only after the loop above, which still looks up each value in pSet.
        for (int i = 0; i < keys->nItem; ++i) {
            VLIBCSzHashRemoveKey(pSet, keys->ppszItem[i]);
        }
    }
    return rw.Commit() ? count : -1;
} VLIBC_CATCH_ALL(-1)
