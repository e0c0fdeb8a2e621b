// Filling the share database from smb.conf, section by section.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "file_internal.h"
#include "share_internal.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_db_build");

namespace {

constexpr int kReservedListBytes = 512;
constexpr int kShareHashBytes = 1024;
constexpr int kSectionNameBuffer = 495;

constexpr const char *kReservedSections[] = {"global", "home", "printers"};

// What the lines being read belong to.
enum class Section { kNone, kSkipped, kReserved, kShare };

std::string_view WithoutNewline(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

class Builder {
public:
    Builder(VEXO_SHARE_DB *pDb) : db_(pDb) {}
    ~Builder() {
        VLIBCSzListFree(list_);
        VLIBCSzHashFree(hash_);
    }
    bool Ready() {
        list_ = VLIBCSzListAlloc(kReservedListBytes);
        hash_ = VLIBCSzHashAlloc(kShareHashBytes);
        if (!list_ || !hash_) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return false;
        }
        return true;
    }

    void Line(std::string_view raw) {
        if (VLIBCFileLineIsSection(raw.data(), static_cast<int>(std::min<size_t>(raw.size(), INT32_MAX)))) {
            Header(raw);
            return;
        }
        if (cur_ == Section::kNone || cur_ == Section::kSkipped) {
            return;
        }
        std::string_view line = vlibc::TrimSpaceView(raw);
        if (cur_ == Section::kReserved) {
            text_.assign(line);
            if (VLIBCSzListPush(&list_, text_.c_str()) < 0) {
                Failed();
            }
            return;
        }
        if (line.empty()) {
            return;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            VLIBC_ERR(VEXO_E_SHARE_FORMAT);
            Failed();
            return;
        }
        text_.assign(vlibc::TrimSpaceView(line.substr(0, eq)));
        value_.assign(vlibc::TrimSpaceView(line.substr(eq + 1)));
        if (VLIBCSzHashSetValue(&hash_, text_.c_str(), value_.c_str()) < 0) {
            Failed();
        }
    }

    // The section still in progress.
    void Finish() { Store(); }

private:
    void Header(std::string_view raw) {
        Store();
        cur_ = Section::kSkipped;
        text_.assign(WithoutNewline(raw));
        if (VEXOShareParseSectionName(text_.c_str(), name_, sizeof name_) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to parse section name[%s], vexoerr=0x%04X", text_.c_str(), VLIBCErrGet());
            return;
        }
        if (VEXOShareSectionTypeGet(name_) == VEXO_SHARE_SECTION_RESERVED) {
            if (VLIBCSzListPush(&list_, name_) < 0) {
                VLIBC_LOG(LOG_ERR, "VLIBCSzListPush [%s] failed!! vexoerr=0x%04X", name_, VLIBCErrGet());
                return;
            }
            cur_ = Section::kReserved;
        } else {
            cur_ = Section::kShare;
        }
    }

    void Store() {
        if (cur_ == Section::kReserved || cur_ == Section::kShare) {
            const int type = cur_ == Section::kReserved ? VEXO_SHARE_SECTION_RESERVED : VEXO_SHARE_SECTION_SHARE;
            if (vexoshare::SetOneSection(db_, list_, hash_, name_, type, ctx_) != 0) {
                VLIBC_LOG(LOG_ERR, "ShareDBSetOne() failed! vexoerr=0x%04X", VLIBCErrGet());
            }
        }
        Clear();
        cur_ = Section::kNone;
    }

    void Clear() {
        VLIBCSzListRemoveAll(list_);
        VLIBCSzHashClear(hash_);
    }

    void Failed() {
        VLIBC_LOG(LOG_ERR, "Failed to set section data. section[%s], vexoerr=0x%04X", name_, VLIBCErrGet());
        Clear();
        cur_ = Section::kSkipped;
    }

    VEXO_SHARE_DB *db_;
    // The account databases stay open for all sections.
    vexoshare::ConfContext ctx_;
    VLIBC_SZLIST *list_ = nullptr;
    VLIBC_SZHASH *hash_ = nullptr;
    Section cur_ = Section::kNone;
    char name_[kSectionNameBuffer] = "";
    std::string text_, value_;
};

}  // namespace

namespace vexoshare {

int SetOneSection(VEXO_SHARE_DB *pDb, VLIBC_SZLIST *pReserved, VLIBC_SZHASH *pShare, const char *szName, int secType,
                  ConfContext &ctx) {
    if (!pDb || !szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (secType == VEXO_SHARE_SECTION_RESERVED) {
        if (!pReserved || pReserved->nItem < 1) {
            return -1;
        }
        if (VLIBCListDBSet(pDb->pBdb, szName, pReserved) != 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCListDBSet [%s] failed. vexoerr=0x%04X", szName, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    if (secType == VEXO_SHARE_SECTION_SHARE) {
        if (!pShare || pShare->nItem < 1) {
            return -1;
        }
        VEXO_SHARE *pRecord = AllocFromConf(szName, pShare, ctx);
        if (!pRecord) {
            VLIBC_LOG(LOG_ERR, "ShareAllocFromConf [%s] failed. vexoerr=0x%04X", szName, VLIBCErrGet());
            return -1;
        }
        int rc = VEXOShareDBSet(pDb, nullptr, pRecord);
        VEXOShareFree(pRecord);
        if (rc != 0) {
            VLIBC_LOG(LOG_ERR, "VEXOShareDBSet failed. vexoerr=0x%04X", VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    VLIBC_ERR(VLIBC_E_NOSECTION);
    VLIBC_LOG(LOG_ERR, "section type is unexpected! iSecType=%d", secType);
    return -1;
}

}  // namespace vexoshare

extern "C" int ShareDBSetOne(VEXO_SHARE_DB *pDb, VLIBC_SZLIST *pReserved, VLIBC_SZHASH *pShare,
                             const char *szSectionName, int secType) {
    vexoshare::ConfContext ctx;
    return vexoshare::SetOneSection(pDb, pReserved, pShare, szSectionName, secType, ctx);
}

extern "C" int VEXOShareParseSectionName(const char *szLine, char *szBuf, int cbBuf) {
    if (!szLine || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *open = strchr(szLine, '[');
    std::string_view text(open ? open + 1 : szLine);
    text = text.substr(0, static_cast<size_t>(cbBuf) - 1);
    const size_t close = text.rfind(']');
    if (close != std::string_view::npos) {
        text = text.substr(0, close);
    } else if (!text.empty()) {
        text.remove_suffix(1);
    }
    memcpy(szBuf, text.data(), text.size());
    szBuf[text.size()] = '\0';
    return 0;
}

extern "C" int VEXOShareSectionTypeGet(const char *szSectionName) {
    if (!szSectionName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    for (const char *reserved : kReservedSections) {
        if (strcasecmp(szSectionName, reserved) == 0) {
            return VEXO_SHARE_SECTION_RESERVED;
        }
    }
    return VEXO_SHARE_SECTION_SHARE;
}

extern "C" int VEXOShareDBBuild(FILE *fp, VEXO_SHARE_DB *pDb) {
    if (!fp || !pDb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    Builder builder(pDb);
    if (!builder.Ready()) {
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0;
    int readErrno = 0;
    for (;;) {
        errno = 0;
        const ssize_t n = getline(&line, &cap, fp);
        if (n < 0) {
            readErrno = errno;
            break;
        }
        builder.Line(std::string_view(line, static_cast<size_t>(n)));
    }
    free(line);
    builder.Finish();
    if (ferror(fp) || !feof(fp)) {
        errno = readErrno;
        VLIBC_LOG(LOG_ERR, "Fail to read the end of the file. errno=%d/%m", readErrno);
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "fstat() failed!! errno=%d/%m", e);
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    if (VLIBCBdbConfSyncTimeSet(pDb->pBdb, st.st_mtime) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCBdbConfSyncTimeSet() failed!! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
}
