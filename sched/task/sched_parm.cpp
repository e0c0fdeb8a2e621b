// parm_table: one row per parameter of a task, built for one task at a time,
// and the conversions and comparisons of its number and text rows.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "sched_internal.h"

// Describes a task as a table of rows, each with a key, a default, a pointer to the field and a
// function to compare it. SchedParmTableBuild points the rows into the one task it is given, so
// the table must be built anew for another task and must not be used after this one is freed.
// Number rows also carry the converters defined here; text rows carry a buffer size instead, and
// enumeration rows a list of names. A converter that fails returns -1 and leaves its target
// untouched.
VLIBC_UNIT("sched_parm");

namespace {

// Compares instead of subtracting, as the difference of two 32-bit values may not fit an int.
template <typename T>
int Compare(const void *a, const void *b) {
    T x = *static_cast<const T *>(a), y = *static_cast<const T *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The decimal text of a number cut to the buffer, as snprintf "%ld"/"%lu" makes it.
template <class T>
void PutNumber(char *str, int size, T value) {
    // The longest 64-bit number takes 20 characters with its sign, so to_chars cannot run out of
    // room.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    // The callers reject a size below 1; a 0 would wrap in the subtraction. With size 4, 12345
    // becomes "123".
    const size_t n = std::min(static_cast<size_t>(end - text), static_cast<size_t>(size) - 1);
    memcpy(str, text, n);
    str[n] = '\0';
}

}  // namespace

extern "C" {

int SchedLongToStr(const void *private_data, char *str, int size) {
    if (!private_data || !str || size <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    PutNumber(str, size, static_cast<long>(*static_cast<const int *>(private_data)));
    return 0;
}

int SchedULongToStr(const void *private_data, char *str, int size) {
    if (!private_data || !str || size <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    PutNumber(str, size, static_cast<unsigned long>(*static_cast<const unsigned int *>(private_data)));
    return 0;
}

// A 32-bit strtol: the 64-bit conversion, saturated to 32 bits.
int SchedStrToLong(void *private_data, const char *str) {
    if (!private_data || !str) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    errno = 0;
    // No end pointer is taken, so trailing text is ignored and text without a number gives 0:
    // "12abc" stores 12.
    long long v = strtoll(str, nullptr, 10);
    if (v > INT32_MAX) {
        v = INT32_MAX;
    } else if (v < INT32_MIN) {
        v = INT32_MIN;
    }
    *static_cast<int *>(private_data) = static_cast<int>(v);
    return 0;
}

// A 32-bit strtoul: a magnitude beyond 32 bits saturates, a minus sign negates
// modulo 2^32; anything left after the number is a wrong format.
int SchedStrToULong(void *private_data, const char *str) {
    if (!private_data || !str) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char *end = nullptr;
    // strtoull does not clear errno, so an old ERANGE would pass for an overflow.
    errno = 0;
    unsigned long long v = strtoull(str, &end, 10);
    bool overflow = errno == ERANGE;
    // An empty text passes as 0, while "5 " fails on its trailing space.
    if (*end != '\0') {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        return -1;
    }
    const char *p = str;
    // Skips the white space strtoull skipped, to see the sign it met.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = *p == '-';
    // strtoull returns the negated value for a minus sign; negating again gives the magnitude.
    // "-5" gives 5 here and is stored as 4294967291.
    unsigned long long magnitude = negative ? 0ULL - v : v;
    uint32_t result;
    // The overflow flag is needed beside the range test: on overflow v is the 64-bit maximum, and
    // with a minus sign its magnitude would come out as 1.
    if (overflow || magnitude > UINT32_MAX) {
        result = UINT32_MAX;
    } else {
        result = static_cast<uint32_t>(magnitude);
        if (negative) {
            result = 0U - result;
        }
    }
    *static_cast<unsigned int *>(private_data) = result;
    return 0;
}

int SchedLongCompare(const void *a, const void *b) { return Compare<int>(a, b); }
int SchedULongCompare(const void *a, const void *b) { return Compare<unsigned int>(a, b); }

int SchedStrCompare(const void *a, const void *b) {
    int c = strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void SchedParmTableBuild(SCHED_PARM *parm_table, VEXO_SCHED_TASK *t) {
    struct Kind {
        int (*to)(const void *, char *, int);
        int (*from)(void *, const char *);
        int (*cmp)(const void *, const void *);
    };
    const Kind kSigned = {SchedLongToStr, SchedStrToLong, SchedLongCompare};
    const Kind kUnsigned = {SchedULongToStr, SchedStrToULong, SchedULongCompare};
    const Kind kText = {nullptr, nullptr, SchedStrCompare};
    // Enumerations compare by number, so a sort by state follows the values, not the words.
    const Kind kEnum = {nullptr, nullptr, SchedLongCompare};
    auto row = [](const char *key, int inFile, int required, const char *def, void *value, int cb,
                  const SCHED_ENUM *list, const Kind &k) {
        return SCHED_PARM{key, inFile, required, def, value, cb, list, k.to, k.from, k.cmp};
    };
    auto text = [&](const char *key, int required, const char *def, char *field, int cb) {
        return row(key, 1, required, def, field, cb, nullptr, kText);
    };
    // The position of a row is the index SchedTaskListSortByIndex takes. The caller's array must
    // have room for SCHED_PARM_COUNT rows; a count larger than the rows given here would leave
    // rows with a null key, which the key search of VEXOSchedTaskListSort hands to strcmp.
    const SCHED_PARM table[SCHED_PARM_COUNT] = {
        row("id", 1, 1, "-1", &t->id, 0, nullptr, kSigned),
        row("backend", 0, 0, "-1", &t->backend, 0, nullptr, kSigned),
        row("can edit owner", 1, 0, "1", &t->can_edit_owner, 0, nullptr, kSigned),
        row("can edit name", 1, 0, "1", &t->can_edit_name, 0, nullptr, kSigned),
        row("listable", 1, 0, "1", &t->listable, 0, nullptr, kSigned),
        row("can run from ui", 1, 0, "1", &t->can_run_from_ui, 0, nullptr, kSigned),
        row("can delete from ui", 1, 0, "1", &t->can_delete_from_ui, 0, nullptr, kSigned),
        row("can edit from ui", 1, 0, "1", &t->can_edit_from_ui, 0, nullptr, kSigned),
        row("can run app same time", 1, 0, "1", &t->can_run_app_same_time, 0, nullptr, kSigned),
        row("can run task same time", 1, 0, "0", &t->can_run_task_same_time, 0, nullptr, kSigned),
        row("simple edit form", 1, 0, "0", &t->simple_edit_form, 0, nullptr, kSigned),
        row("owner", 1, 0, "0", &t->owner, 0, nullptr, kUnsigned),
        row("start year", 1, 0, "2012", &t->start_year, 0, nullptr, kUnsigned),
        row("start month", 1, 0, "1", &t->start_month, 0, nullptr, kUnsigned),
        row("start day", 1, 0, "1", &t->start_day, 0, nullptr, kUnsigned),
        row("run hour", 1, 1, "0", &t->run_hour, 0, nullptr, kUnsigned),
        row("run min", 1, 1, "0", &t->run_min, 0, nullptr, kUnsigned),
        row("repeat hour", 1, 0, "0", &t->repeat_hour, 0, nullptr, kUnsigned),
        row("last work hour", 1, 0, "0", &t->last_work_hour, 0, nullptr, kUnsigned),
        text("name", 1, "", t->name, sizeof t->name),
        text("edit form", 0, "", t->edit_form, sizeof t->edit_form),
        text("edit dialog", 0, "VEXO.KWD.TaskScheduler.EditDialog", t->edit_dialog, sizeof t->edit_dialog),
        text("app", 1, "", t->app, sizeof t->app),
        text("app name", 1, "", t->app_name, sizeof t->app_name),
        text("app args", 0, "", t->app_args, sizeof t->app_args),
        text("action", 1, "", t->action, sizeof t->action),
        text("week", 0, "1111111", t->week, sizeof t->week),
        text("cmd", 1, "", t->cmd, sizeof t->cmd),
        row("next trigger time", 0, 0, "", t->next_trigger_time, sizeof t->next_trigger_time, nullptr, kText),
        row("state", 1, 1, "enabled", &t->state, 0, sched_state_list, kEnum),
        row("type", 1, 1, "daily", &t->type, 0, sched_type_list, kEnum),
    };
    // A plain byte copy of the rows is valid only for such a type.
    static_assert(std::is_trivially_copyable_v<SCHED_PARM>);
    memcpy(parm_table, table, sizeof table);
}

}  // extern "C"
