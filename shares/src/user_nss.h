// The C library's name service, for domain and LDAP users.
#ifndef VEXO_USER_NSS_H
#define VEXO_USER_NSS_H

#include <errno.h>
#include <pwd.h>

#include <vector>

#include "vexo/user.h"

namespace vexouser {

// Runs call(buffer, size) with a 4096-byte buffer, doubled and called again on
// ERANGE at most 16 times.  The call's result: ERANGE still after that.
template <typename Call>
int NssCall(std::vector<char> &buf, Call &&call) {
    constexpr size_t kFirst = 4096;
    constexpr int kDoublings = 16;
    buf.resize(kFirst);
    for (int doubled = 0;; ++doubled) {
        int rc = call(buf.data(), buf.size());
        if (rc != ERANGE || doubled == kDoublings) {
            return rc;
        }
        buf.resize(buf.size() * 2);
    }
}

// The record of a name-service user, with its shadow entry when there is one.
int UserFromNss(const struct passwd &pw, VEXO_USER **ppUser);

}  // namespace vexouser

#endif
