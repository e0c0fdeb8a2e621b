// The enumeration lists of the task record and their look-ups.
#include <string.h>

#include "sched_internal.h"

// Maps between the numbers stored in a task and the words written for them. Both look-ups walk a
// list from its start and stop at the entry with a null name, so each list must end with one; the
// -1 beside it is not tested. A miss sets VLIBC_E_NOTFOUND.
VLIBC_UNIT("sched_enum");

extern "C" {

const SCHED_ENUM sched_state_list[] = {
    {SCHED_STATE_DISABLED, "disabled"},
    {SCHED_STATE_ENABLED, "enabled"},
    {SCHED_STATE_NOTEXISTED, "NotExisted"},
    {-1, nullptr},
};

const SCHED_ENUM sched_type_list[] = {
    {SCHED_TYPE_ONCE, "once"},       {SCHED_TYPE_DAILY, "daily"},     {SCHED_TYPE_WEEKLY, "weekly"},
    {SCHED_TYPE_MONTHLY, "monthly"}, {SCHED_TYPE_YEARLY, "yearly"},   {-1, nullptr},
};

const char *SchedEnumToName(const SCHED_ENUM *enum_list, int value) {
    VLIBC_CHECK_ARG(NULL != enum_list, nullptr);
    for (const SCHED_ENUM *e = enum_list; e->szName; ++e) {
        if (e->value == value) {
            return e->szName;
        }
    }
    VLIBC_ERR(VLIBC_E_NOTFOUND);
    return nullptr;
}

// Names match exactly, case included: "NotExisted" is found, "notexisted" gives -1.
int SchedEnumFromName(const SCHED_ENUM *enum_list, const char *szName) {
    VLIBC_CHECK_ARG(NULL != enum_list, -1);
    VLIBC_CHECK_ARG(NULL != szName, -1);
    for (const SCHED_ENUM *e = enum_list; e->szName; ++e) {
        if (strcmp(e->szName, szName) == 0) {
            return e->value;
        }
    }
    VLIBC_ERR(VLIBC_E_NOTFOUND);
    return -1;
}

}  // extern "C"
