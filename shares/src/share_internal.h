// Shared by the units of the share record, the share database and the share
// queries.
#ifndef VEXO_SHARE_INTERNAL_H
#define VEXO_SHARE_INTERNAL_H

#include <stddef.h>

#include <functional>
#include <string>
#include <string_view>

#include "user_internal.h"
#include "vexo/group.h"
#include "vexo/share.h"
#include "vexo/share_db.h"
#include "vexo/user.h"

namespace vexoshare {

// A share's database key: the upper-cased name and its NUL.
inline constexpr int kKeyBuffer = 492;
struct ShareKey {
    char sz[kKeyBuffer];
    size_t cb = 0;  // with the NUL
};
// false when the name cannot be upper-cased into the buffer (error set).
bool MakeKey(const char *szName, ShareKey *pKey);

// The length of a value made by VEXOShareDBPack.
size_t PackedLength(const void *pValue);

// The checks of VEXOShareAlloc in their order: 0, or the code of the first
// that fails.  The smb.conf writer applies them again to every stored record.
int ShareCheck(const VEXO_SHARE *pShare);

// The default status bits, with the capability test's answer given.
uint32_t DefaultStatus(const char *szName, bool fUsbVolume);

// What the conversion of smb.conf sections needs of the rest of the system,
// opened or read once for all the sections of one file.
class ConfContext {
public:
    ConfContext();
    ~ConfContext();
    ConfContext(const ConfContext &) = delete;
    ConfContext &operator=(const ConfContext &) = delete;

    VEXO_GROUP_DB *groupDb() const { return group_; }
    VEXO_USER_DB *userDb() const { return user_; }
    const vexouser::ValidListDomain &domain() const { return domain_; }
    bool usbVolume() const { return usbVolume_; }
    // Scratch for the filtered user lists.
    char *&listBuf() { return listBuf_; }
    int &listCb() { return listCb_; }

private:
    VEXO_GROUP_DB *group_ = nullptr;
    VEXO_USER_DB *user_ = nullptr;
    vexouser::ValidListDomain domain_;
    bool usbVolume_ = false;
    char *listBuf_ = nullptr;
    int listCb_ = 0;
};

// ShareAllocFromConf over a context: 0x0900 when its databases are not open.
VEXO_SHARE *AllocFromConf(const char *szName, const VLIBC_SZHASH *pValues, ConfContext &ctx);
// ShareDBSetOne over a context.
int SetOneSection(VEXO_SHARE_DB *pDb, VLIBC_SZLIST *pReserved, VLIBC_SZHASH *pShare, const char *szName, int secType,
                  ConfContext &ctx);

// The kind tests on a record in hand.
bool IsUsbShare(const VEXO_SHARE *pShare);
bool IsSataShare(const VEXO_SHARE *pShare);

// The frame of every query: the smb lock shared (5 s), the default database
// opened (0x0900), fn's result passed on, the database closed and the lock
// released (a failed release sets 0x0500 and changes nothing else).
int ReadShares(const std::function<int(VEXO_SHARE_DB *)> &fn);

// The string in a record, "" for NULL.
inline const char *Str(const char *sz) { return sz ? sz : ""; }

}  // namespace vexoshare

#endif
