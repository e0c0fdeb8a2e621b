// Whether a path lies in a user's home folder, and whose.
//
// Local users' homes are "/var/services/homes/<user>"; domain and LDAP users'
// homes are three levels deep: "@DH-<domain>" or "@LH-<domain>", a number, and
// "<user>-<number>".  The answer comes from the path alone, optionally checked
// against the "homes" share, the user-home settings and the user database.
#ifndef VEXO_SERVICE_HOME_H
#define VEXO_SERVICE_HOME_H

#include "vlibc/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_SERVICE_HOMES "/var/services/homes"

// Home kinds.
enum {
    VEXO_HOME_LOCAL = 1,
    VEXO_HOME_DOMAIN = 2,
    VEXO_HOME_LDAP = 8,
};

// One heap block (VEXOServiceHomeCheckResultFree), the two strings behind the
// header.
typedef struct VEXO_SERVICE_HOME_CHECK_RESULT {
    int size;  // bytes of the whole block
    int check_mode;
    int check_user;
    int home_type;  // VEXO_HOME_*
    char *user_name;
    char *home_path;
    int user_home_enabled;
    int user_expired;  // set only when the user was looked up
} VEXO_SERVICE_HOME_CHECK_RESULT;

// 1 when the absolute path lies in a user home, 0 when not, -1.  With
// check_mode 1 the "homes" share and the user-home switch must agree; with
// check_user 1 the user must exist with that home.  *ppResult (NULL or an
// earlier result, grown as needed) is filled once the path names a home.
int VEXOServiceHomePathCheck(const char *szPath, int checkMode, int checkUser,
                             VEXO_SERVICE_HOME_CHECK_RESULT **ppResult);
// Fills the block from a hash with "user name" and "home path"; 0, or -1
// (0x0D00 for a missing key).
int VEXOServiceHomeCheckResultAlloc(VEXO_SERVICE_HOME_CHECK_RESULT **ppResult, const VLIBC_SZHASH *pHash);
void VEXOServiceHomeCheckResultFree(VEXO_SERVICE_HOME_CHECK_RESULT *pResult);
// 1 when user homes are on for that kind (and a local user's id, when given,
// is one that has a home), else 0.
int VEXOServiceUserHomeIsEnabled(int homeType, const int *pUid);

#ifdef __cplusplus
}
#endif

#endif
