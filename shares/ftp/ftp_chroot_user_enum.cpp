// The users the FTP server keeps in their home folders, from the chroot list.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "file_service_internal.h"
#include "vexo/file_service.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("ftp_chroot_user_enum");

namespace {

constexpr char kFunc[] = "VEXOFtpChrootUserEnum";
constexpr int kListSize = 1024;

// Pushes the names of the open list file: domain users ("DOM\user") into
// *ppDomain when they are kept, the others into *ppList.
bool ReadNames(FILE *fp, VLIBC_SZLIST **ppList, VLIBC_SZLIST **ppDomain, bool keepDomain) {
    char *line = nullptr;
    size_t cap = 0;
    // The lambda reads line when the scope ends, so it frees the buffer getline allocated last, on
    // every return path.
    vlibc::ScopeExit freeLine([&] { free(line); });
    ssize_t len;
    while ((len = getline(&line, &cap, fp)) >= 0) {
        if (len == 0 || line[0] == '\n' || line[0] == '#') {
            continue;
        }
        // The last line may lack a newline and is then kept whole; "bob\n" has length 4, so index
        // 3 is cut and "bob" remains.
        if (line[len - 1] == '\n') {
            line[len - 1] = '\0';
        }
        const bool domain = strchr(line, '\\') != nullptr;
        if (domain && !keepDomain) {
            continue;
        }
        if (VLIBCSzListPush(domain ? ppDomain : ppList, line) < 0) {
            syslog(LOG_ERR, "%s(%d) VLIBCSzListPush failed!! err=[%d]", kFunc, __LINE__, VLIBCErrGet());
            return false;
        }
    }
    // getline returns -1 both at the end of the file and on a read error, so ferror is needed to
    // tell the two apart.
    if (ferror(fp)) {
        syslog(LOG_ERR, "%s(%d) read failed!! err=[%s]", kFunc, __LINE__, strerror(errno));
        VLIBC_ERR(VLIBC_E_READ);
        return false;
    }
    return true;
}

}  // namespace

// Adds to the caller's list, which must already be allocated, and returns the length of the whole
// list, earlier entries included. After -1 the list may hold part of the file's names.
extern "C" int VEXOFtpChrootUserEnum(VLIBC_SZLIST **ppList) {
    if (!ppList || !*ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *domain = VLIBCSzListAlloc(kListSize);
    if (!domain) {
        syslog(LOG_ERR, "%s (%d) Failed to malloc for list.", kFunc, __LINE__);
        return -1;
    }
    // domain is captured by reference, so the list freed is the one ReadNames leaves there, even
    // if a push replaced the pointer.
    vlibc::ScopeExit freeDomain([&] { VLIBCSzListFree(domain); });
    char value[64];
    const bool userHome = shares::ReadKey(VLIBC_INFO_CONF, "enableduserhome", value, sizeof value) == 1 &&
                          shares::IsYes(value);
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_FTP_CHROOT_CONF);
    if (!fp) {
        // No chroot file means no chroot users: the result is 0 and the caller's list is
        // untouched.
        if (errno == ENOENT) {
            return 0;
        }
        syslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", kFunc, __LINE__, strerror(errno));
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    // Filled in caseless order, handed back unsorted.
    VLIBCSzListSort(*ppList, VLIBC_SZLIST_SORT_CASE);
    VLIBCSzListSort(domain, VLIBC_SZLIST_SORT_CASE);
    const bool read = ReadNames(fp.get(), ppList, &domain, userHome);
    VLIBCSzListSort(*ppList, 0);
    VLIBCSzListSort(domain, 0);
    // Tested only after both sort modes are reset, so a failed read also hands the list back
    // unsorted.
    if (!read) {
        return -1;
    }
    if (userHome && domain->nItem > 0 && !VLIBCSzListOr(ppList, domain, 0)) {
        return -1;
    }
    return (*ppList)->nItem;
}
