// Shared by the domain units: the tools they run, the files beside the lists.
#ifndef NETSVC_WIN_INTERNAL_H
#define NETSVC_WIN_INTERNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "vexo/wins.h"
#include "vlibc/unicode.h"

namespace netsvc {

inline constexpr char kWbinfo[] = "/usr/vexo/bin/wbinfo";
inline constexpr char kNet[] = "/usr/vexo/bin/net";
inline constexpr char kTrustSupportKey[] = "supporttrustdomain";
// Where a build's list of one domain is written before it takes its place.
inline constexpr char kUserListWork[] = "/usr/vexo/etc/private/domain_user.tmp";
inline constexpr char kGroupListWork[] = "/usr/vexo/etc/private/domain_group.tmp";

inline constexpr char kNmblookup[] = "/usr/vexo/bin/nmblookup";
inline constexpr char kKinit[] = "/usr/vexo/sbin/kinit";
inline constexpr char kSyncDcTime[] = "/usr/vexo/bin/vexosyncdctime";
inline constexpr char kDcTest[] = "/usr/vexo/bin/vexodctest";
inline constexpr char kSmbRc[] = "/usr/vexo/etc/rc.d/S80samba.sh";
inline constexpr char kAdsInfo[] = "/usr/vexo/etc/private/adsinfo";
inline constexpr char kLastJoinInfo[] = "/usr/vexo/etc/private/last_join_info";
inline constexpr char kSystemError[] = "Error System.";
inline constexpr char kInvalidWorkgroup[] = "Invalid workgroup name.";

// A name that goes into a configuration line may not hold a control
// character: a line break would start a line of its own.
inline bool HasControlChar(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// The entries of a comma-separated text, empty ones included.
inline std::vector<std::string> SplitComma(std::string_view text) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find(',', pos);
        parts.emplace_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) {
            return parts;
        }
        pos = end + 1;
    }
}

// A domain name from a controller's answer or a name file becomes part of a
// file name under private/: it may hold no '/' and be neither "." nor "..".
inline bool IsDomainFileName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// The list base of a type (0 users, 1 groups): "<base>.<DOMAIN>" are the lists.
inline const char *ListBase(int type) { return type == 0 ? VEXO_DOMAIN_USER_LIST : VEXO_DOMAIN_GROUP_LIST; }
inline std::string ListPath(int type, std::string_view domain) {
    return std::string(ListBase(type)) + "." + std::string(domain);
}

// Upper-cases a name into a buffer; false when it cannot be converted or
// does not fit.
inline bool UpperName(const char *name, char *buf, int cb) {
    const int len = VLIBCUnicodeUTF8StrUpper(name, buf, cb);
    return len >= 0 && len < cb;
}

}  // namespace netsvc

#endif
