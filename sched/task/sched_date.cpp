// Local dates: today, normalising, comparing and reading dates and times of day.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "sched_internal.h"

VLIBC_UNIT("sched_date");

namespace {

void FromTm(const struct tm &tm, SCHED_DATE *d) {
    d->year = tm.tm_year + 1900;
    d->month = tm.tm_mon + 1;
    d->day = tm.tm_mday;
    d->wday = tm.tm_wday;
    d->hour = tm.tm_hour;
    d->min = tm.tm_min;
}

// Only digits and the separator.
bool OnlyOf(std::string_view s, char sep) {
    for (char c : s) {
        if ((c < '0' || c > '9') && c != sep) {
            return false;
        }
    }
    return true;
}

// The C library loads the zone again (a look at /etc/localtime) at every
// tzset and mktime.  Conversions made in one second take the zone loaded at
// the first of them: a run over many tasks loads it once a second, and a new
// zone file is seen from the next second on.  A zone the process chose since
// (another TZ, or a tzset that loaded another zone) is loaded at once.
class ZoneMark {
public:
    // Whether the zone loaded last still holds now.
    bool Holds() const {
        return second_ == time(nullptr) && offset_ == timezone && dst_ == daylight && names_[0] == tzname[0] &&
               names_[1] == tzname[1] && SameTZ();
    }
    // After the zone was loaded.
    void Loaded() {
        second_ = time(nullptr);
        offset_ = timezone;
        dst_ = daylight;
        names_[0] = tzname[0];
        names_[1] = tzname[1];
        const char *tz = getenv("TZ");
        hasTZ_ = tz != nullptr;
        tz_.assign(tz ? tz : "");
        ++generation_;
    }
    unsigned long Generation() const { return generation_; }

private:
    bool SameTZ() const {
        const char *tz = getenv("TZ");
        return (tz != nullptr) == hasTZ_ && (!tz || tz_ == tz);
    }
    time_t second_ = -1;
    long offset_ = 0;
    int dst_ = 0;
    const char *names_[2] = {};
    bool hasTZ_ = false;
    std::string tz_;
    unsigned long generation_ = 0;
};

thread_local ZoneMark tZone;

void LoadZone() {
    if (!tZone.Holds()) {
        tzset();
        tZone.Loaded();
    }
}

// The last dates normalised with the zone as loaded: a run over many tasks
// asks for few dates (most fall on the same next day).
struct NormalMemo {
    unsigned long generation = 0;  // 0: empty
    int in[5] = {};
    SCHED_DATE out{};
};
constexpr unsigned kNormalMemos = 8;
thread_local NormalMemo tNormal[kNormalMemos];

}  // namespace

int SchedDateAt(time_t now, SCHED_DATE *pDate) {
    VLIBC_CHECK_ARG(NULL != pDate, -1);
    struct tm tm;
    LoadZone();
    if (!localtime_r(&now, &tm)) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "localtime failed. %m");
        return -1;
    }
    FromTm(tm, pDate);
    return 0;
}

extern "C" int SchedDateToday(SCHED_DATE *pDate) {
    VLIBC_CHECK_ARG(NULL != pDate, -1);
    return SchedDateAt(time(nullptr), pDate);
}

// mktime decides whether daylight saving applies: a summer date taken as
// standard time would move an hour on, and a late evening into the next day.
extern "C" int SchedDateNormalize(SCHED_DATE *pDate) {
    VLIBC_CHECK_ARG(NULL != pDate, -1);
    const int in[5] = {pDate->year, pDate->month, pDate->day, pDate->hour, pDate->min};
    unsigned slot = 0;
    for (int v : in) {
        slot = slot * 31u + unsigned(v);
    }
    NormalMemo &memo = tNormal[slot % kNormalMemos];
    const bool held = tZone.Holds();
    if (held && memo.generation == tZone.Generation() && memcmp(memo.in, in, sizeof in) == 0) {
        *pDate = memo.out;
        return 0;
    }
    struct tm tm = {};
    tm.tm_year = pDate->year - 1900;
    tm.tm_mon = pDate->month - 1;
    tm.tm_mday = pDate->day;
    tm.tm_hour = pDate->hour;
    tm.tm_min = pDate->min;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);  // loads the zone
    if (!held) {
        tZone.Loaded();
    }
    if (t == static_cast<time_t>(-1)) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "localtime failed. %m");
        return -1;
    }
    if (SchedDateAt(t, pDate) != 0) {
        return -1;
    }
    memo.generation = tZone.Generation();
    memcpy(memo.in, in, sizeof in);
    memo.out = *pDate;
    return 0;
}

extern "C" int SchedDateCompare(const SCHED_DATE *pDate1, const SCHED_DATE *pDate2) {
    VLIBC_CHECK_ARG(NULL != pDate1, -1);
    VLIBC_CHECK_ARG(NULL != pDate2, -1);
    const unsigned a[3] = {unsigned(pDate1->year), unsigned(pDate1->month), unsigned(pDate1->day)};
    const unsigned b[3] = {unsigned(pDate2->year), unsigned(pDate2->month), unsigned(pDate2->day)};
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// "yyyy/m/d" with a one- or two-digit month.
extern "C" int SchedDateParse(const char *szDateOrg, SCHED_DATE *pDate) {
    VLIBC_CHECK_ARG(NULL != szDateOrg, -1);
    VLIBC_CHECK_ARG(NULL != pDate, -1);
    std::string_view s(szDateOrg);
    size_t first = s.find('/');
    size_t second = first == std::string_view::npos ? first : s.find('/', first + 1);
    if (s.size() < 8 || s.size() > 10 || !OnlyOf(s, '/') || first != 4 || second == std::string_view::npos ||
        second - first < 2 || second - first > 3) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        VLIBC_LOG(LOG_ERR, "Bad date format: [%s]", szDateOrg);
        return -1;
    }
    pDate->year = static_cast<int>(strtol(szDateOrg, nullptr, 10));
    pDate->month = static_cast<int>(strtol(szDateOrg + first + 1, nullptr, 10));
    pDate->day = static_cast<int>(strtol(szDateOrg + second + 1, nullptr, 10));
    return 0;
}

// "h:mm" or "hh:mm".
extern "C" int SchedTimeParse(const char *szTimeOrg, SCHED_DATE *pDate) {
    VLIBC_CHECK_ARG(NULL != szTimeOrg, -1);
    VLIBC_CHECK_ARG(NULL != pDate, -1);
    std::string_view s(szTimeOrg);
    size_t colon = s.find(':');
    if (s.size() < 3 || s.size() > 5 || !OnlyOf(s, ':') || (colon != 1 && colon != 2)) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        VLIBC_LOG(LOG_ERR, "Bad time format: [%s]", szTimeOrg);
        return -1;
    }
    pDate->hour = static_cast<int>(strtol(szTimeOrg, nullptr, 10));
    pDate->min = static_cast<int>(strtol(szTimeOrg + colon + 1, nullptr, 10));
    return 0;
}
