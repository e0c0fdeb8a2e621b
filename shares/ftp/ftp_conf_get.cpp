// The FTP server's settings, read key by key in the order of the record.
#include <stddef.h>
#include <string.h>

#include "file_service_internal.h"
#include "vexo/file_service.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ftp_conf_get");

namespace {

constexpr int kValueSize = 64;

enum class Kind { kYes, kNumber, kSsl };

// One setting: the key to read, how its text becomes an int, and where that int goes in the
// record. offset must name an int member, since VEXOFtpConfGet writes through an int pointer.
struct Field {
    const char *key;  // nullptr for the SSL mode, which several keys make
    Kind kind;
    size_t offset;
    bool errorIsAbsent;  // a read error counts as a missing key
};

#define FTP_FIELD(key, kind, member, lenient) {key, Kind::kind, offsetof(VEXO_FTP_CONF, member), lenient}
constexpr Field kFields[] = {
    FTP_FIELD("ftp_trans_ext_ip", kYes, bTransExtIp, false),
    FTP_FIELD("ftpflowcontrol", kYes, bFlowControl, false),
    FTP_FIELD("ftpmaxuploadrate", kNumber, iMaxUploadRate, false),
    FTP_FIELD("ftpmaxdownloadrate", kNumber, iMaxDownloadRate, false),
    FTP_FIELD("ftpanonymouslogin", kYes, bAnonymousLogin, false),
    FTP_FIELD("ftpanonymouschroot", kYes, bAnonymousChroot, false),
    FTP_FIELD("ftplowport", kNumber, iLowPort, false),
    FTP_FIELD("ftphighport", kNumber, iHighPort, false),
    FTP_FIELD(nullptr, kSsl, iSslMode, false),
    FTP_FIELD("ftpsupportutf8", kYes, bSupportUtf8, false),
    FTP_FIELD("ftpmaxconnperip", kNumber, iMaxConnPerIp, false),
    FTP_FIELD("ftpxferlog", kYes, bXferLog, false),
    FTP_FIELD("ftp_enable_fxp", kYes, bEnableFxp, true),
    FTP_FIELD("ftpUserChroot", kYes, bUserChroot, false),
};
#undef FTP_FIELD

// A key whose read errors count as absence: its value, "" when absent.
void ReadLenient(const char *key, char (&value)[kValueSize]) {
    // The buffer is emptied on absence and on error alike, so SslMode and VEXOFtpConfGet can use
    // it without looking at a result.
    if (shares::ReadKey(VLIBC_INFO_CONF, key, value, kValueSize) != 1) {
        value[0] = '\0';
    }
}

// runftpd is the first gate: unless it is yes, the mode is off. Then a non-empty ftpenablessl
// decides alone, and ftponlyssl counts only when that key is absent, empty or unreadable. With
// runftpd=yes, no ftpenablessl and ftponlyssl=yes, the result is VEXO_FTP_SSL_ONLYSECURE.
int SslMode() {
    char enable[kValueSize], run[kValueSize];
    ReadLenient("ftpenablessl", enable);
    ReadLenient("runftpd", run);
    if (!shares::IsYes(run)) {
        return VEXO_FTP_SSL_OFF;
    }
    if (enable[0]) {
        static constexpr struct {
            const char *word;
            int mode;
        } kModes[] = {{"nosecure", VEXO_FTP_SSL_NOSECURE}, {"onlysecure", VEXO_FTP_SSL_ONLYSECURE},
                      {"both", VEXO_FTP_SSL_BOTH}};
        for (const auto &m : kModes) {
            if (strcasecmp(enable, m.word) == 0) {
                return m.mode;
            }
        }
        // An unlisted word such as "tls" turns SSL off; it does not fall back to ftponlyssl.
        return VEXO_FTP_SSL_OFF;
    }
    char onlySsl[kValueSize];
    ReadLenient("ftponlyssl", onlySsl);
    return shares::IsYes(onlySsl) ? VEXO_FTP_SSL_ONLYSECURE : VEXO_FTP_SSL_BOTH;
}

}  // namespace

extern "C" int VEXOFtpConfGet(VEXO_FTP_CONF *pConf) {
    if (!pConf) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(pConf, 0, sizeof *pConf);
    if (shares::ReadKey(VLIBC_INFO_CONF, "ftpport", pConf->szPort, sizeof pConf->szPort) < 0 ||
        shares::ReadKey(VLIBC_INFO_CONF, "ftpanonymousroot", pConf->szAnonymousRoot,
                        sizeof pConf->szAnonymousRoot) < 0) {
        return -1;
    }
    if (!pConf->szPort[0]) {
        strcpy(pConf->szPort, "21");
    }
    // A failing row ends the loop with -1. Members of earlier rows are then set and later ones
    // still hold the 0 from memset, so the record is complete only after a return of 0.
    for (const Field &f : kFields) {
        int *field = reinterpret_cast<int *>(reinterpret_cast<char *>(pConf) + f.offset);
        // This row has no key, so it must be dealt with before the reads below, which pass f.key
        // on.
        if (f.kind == Kind::kSsl) {
            *field = SslMode();
            continue;
        }
        char value[kValueSize];
        if (f.errorIsAbsent) {
            ReadLenient(f.key, value);
        } else if (shares::ReadKey(VLIBC_INFO_CONF, f.key, value, sizeof value) < 0) {
            return -1;
        }
        *field = f.kind == Kind::kYes ? shares::IsYes(value) : shares::DecimalOf(value);
    }
    return 0;
}
