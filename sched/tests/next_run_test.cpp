// Next runs, the date helpers, week texts and sorting task lists.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sched_internal.h"
#include "sched_test_util.h"
#include "vexosched.h"

namespace {

using schedtest::NewTask;

// Sets the zone for the process; the previous one comes back at the end of the scope.
class Zone {
public:
    explicit Zone(const char *tz) {
        // The text is copied into old_ before setenv, which may make the pointer from getenv
        // invalid.
        const char *old = getenv("TZ");
        had_ = old != nullptr;
        old_ = old ? old : "";
        setenv("TZ", tz, 1);
        tzset();
    }
    // An unset TZ and an empty one can mean different zones, so a variable that was absent is
    // removed again, not set to "".
    ~Zone() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_;
    std::string old_;
};

// A local moment "yyyy-mm-dd hh:mm" in the current zone.
time_t At(const char *when) {
    // Starts zeroed because the text has no seconds and mktime reads that field too.
    struct tm tm = {};
    EXPECT_EQ(sscanf(when, "%d-%d-%d %d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min), 5);
    // struct tm counts years from 1900 and months from 0, so 2024-07 becomes 124 and 6.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // Leaves it to mktime to find out whether summer time holds at that moment; 0 would shift
    // summer moments by an hour.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// The defaults let a daily case name just its type, hour and minute. Member order matters, as the
// cases fill it by position.
struct Spec {
    int type;
    unsigned hour, min;
    unsigned repeat = 0, last = 0;
    const char *week = "1111111";
    unsigned year = 0, month = 0, day = 0;
};

TEST(SchedNextTrigger, TaskAndMomentGiveTheNextRun) {
    struct Case {
        const char *what;
        Spec task;
        const char *now;
        const char *tz;
        const char *want;
    };
    // Worked cases: 08:00 with a repeat of 3 and a last hour of 17 runs at 8, 11, 14 and 17, so
    // 12:10 leads to 14:00 and 17:01 to the next morning. With no weekday on, the answer is eight
    // days ahead. A monthly 31st seen in April becomes 1 May, and 29 February becomes 1 March in
    // 2025, but a one-time 31 September keeps its date as written.
    const Case cases[] = {
        {"daily, at its time", {SCHED_TYPE_DAILY, 23, 30}, "2024-07-15 23:30", "UTC", "2024-07-16 23:30"},
        {"daily, a minute before", {SCHED_TYPE_DAILY, 23, 30}, "2024-07-15 23:29", "UTC", "2024-07-15 23:30"},
        {"daily after its time in a summer zone", {SCHED_TYPE_DAILY, 23, 30}, "2024-07-15 23:40",
         "Europe/Berlin", "2024-07-16 23:30"},
        {"daily after its time in winter", {SCHED_TYPE_DAILY, 23, 30}, "2024-01-15 23:40", "Europe/Berlin",
         "2024-01-16 23:30"},
        {"repeats, between runs", {SCHED_TYPE_DAILY, 8, 0, 3, 17}, "2024-07-15 12:10", "UTC", "2024-07-15 14:00"},
        {"repeats, after the last", {SCHED_TYPE_DAILY, 8, 0, 3, 17}, "2024-07-15 17:01", "UTC",
         "2024-07-16 08:00"},
        {"repeats, last work hour before the hour", {SCHED_TYPE_DAILY, 8, 0, 3, 6}, "2024-07-15 09:00", "UTC",
         "2024-07-16 08:00"},
        {"weekly, no day on", {SCHED_TYPE_WEEKLY, 8, 0, 0, 0, "0000000"}, "2024-07-15 10:00", "UTC",
         "2024-07-23 08:00"},
        {"weekly, Monday after its time", {SCHED_TYPE_WEEKLY, 8, 0, 0, 0, "0100000"}, "2024-07-15 10:00", "UTC",
         "2024-07-22 08:00"},
        {"weekly, Monday before its time", {SCHED_TYPE_WEEKLY, 8, 0, 0, 0, "0100000"}, "2024-07-15 07:00", "UTC",
         "2024-07-15 08:00"},
        {"weekly, days past a short text are off", {SCHED_TYPE_WEEKLY, 8, 0, 0, 0, "01"}, "2024-07-16 10:00",
         "UTC", "2024-07-22 08:00"},
        {"monthly on the 31st from 15 April", {SCHED_TYPE_MONTHLY, 8, 0, 0, 0, "", 2024, 1, 31},
         "2024-04-15 10:00", "UTC", "2024-05-01 08:00"},
        {"monthly on the 31st, 31 May after its time", {SCHED_TYPE_MONTHLY, 8, 0, 0, 0, "", 2024, 1, 31},
         "2024-05-31 10:00", "UTC", "2024-07-01 08:00"},
        {"monthly, on its day before its time", {SCHED_TYPE_MONTHLY, 8, 0, 0, 0, "", 2024, 1, 31},
         "2024-05-31 07:00", "UTC", "2024-05-31 08:00"},
        {"yearly from 29 February", {SCHED_TYPE_YEARLY, 8, 0, 0, 0, "", 2024, 2, 29}, "2024-03-10 10:00", "UTC",
         "2025-03-01 08:00"},
        {"yearly, on its day before its time", {SCHED_TYPE_YEARLY, 8, 0, 0, 0, "", 2020, 7, 15},
         "2024-07-15 07:00", "UTC", "2024-07-15 08:00"},
        {"yearly, later this year", {SCHED_TYPE_YEARLY, 8, 0, 0, 0, "", 2020, 12, 24}, "2024-07-15 07:00", "UTC",
         "2024-12-24 08:00"},
        {"once, today after its time", {SCHED_TYPE_ONCE, 8, 0, 0, 0, "", 2024, 7, 15}, "2024-07-15 10:00", "UTC",
         "N/A"},
        {"once, today before its time", {SCHED_TYPE_ONCE, 8, 0, 0, 0, "", 2024, 7, 15}, "2024-07-15 07:00", "UTC",
         "2024-07-15 08:00"},
        {"once, a later date unnormalised", {SCHED_TYPE_ONCE, 8, 0, 0, 0, "", 2024, 9, 31}, "2024-07-15 10:00",
         "UTC", "2024-09-31 08:00"},
        {"once, the date of a new task", {SCHED_TYPE_ONCE, 8, 0}, "2024-07-15 10:00", "UTC", "N/A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before At(), which reads the moment in the current zone. The zone is put back
        // at the end of each pass, so no case sees the one before it.
        Zone zone(c.tz);
        auto t = NewTask();
        t->type = c.task.type;
        t->run_hour = c.task.hour;
        t->run_min = c.task.min;
        t->repeat_hour = c.task.repeat;
        t->last_work_hour = c.task.last;
        snprintf(t->week, sizeof t->week, "%s", c.task.week);
        t->start_year = c.task.year;
        t->start_month = c.task.month;
        t->start_day = c.task.day;
        ASSERT_EQ(SchedTaskNextTriggerUpdateAt(t.get(), At(c.now)), 0);
        EXPECT_STREQ(t->next_trigger_time, c.want);
    }
    EXPECT_EQ(SchedTaskNextTriggerUpdate(nullptr), -1);
    auto t = NewTask();
    t->type = SCHED_TYPE_DAILY;
    EXPECT_EQ(SchedTaskNextTriggerUpdate(t.get()), 0);  // now
    // The real clock decides the date here, so just the length of "yyyy-mm-dd hh:mm" can be
    // checked.
    EXPECT_EQ(strlen(t->next_trigger_time), 16u);
}

TEST(SchedDate, NormaliseCompareAndToday) {
    Zone zone("Europe/Berlin");
    struct Case {
        SCHED_DATE in;
        SCHED_DATE want;
    };
    // The fields run year, month, day, weekday, hour, minute. The inputs give weekday 0 and expect
    // the true one, as 3 for Wednesday 1 May 2024. Day 0 of March is the last of February, the
    // 29th in a leap year.
    for (Case c : {Case{{2024, 4, 31, 0, 10, 0}, {2024, 5, 1, 3, 10, 0}},
                   Case{{2024, 13, 1, 0, 10, 0}, {2025, 1, 1, 3, 10, 0}},
                   Case{{2024, 7, 16, 0, 23, 40}, {2024, 7, 16, 2, 23, 40}},  // summer time: the same day
                   Case{{2024, 3, 0, 0, 12, 0}, {2024, 2, 29, 4, 12, 0}}}) {
        SCHED_DATE d = c.in;
        ASSERT_EQ(SchedDateNormalize(&d), 0);
        EXPECT_EQ(memcmp(&d, &c.want, sizeof d), 0)
            << d.year << "-" << d.month << "-" << d.day << " wday " << d.wday << " " << d.hour << ":" << d.min;
    }
    SCHED_DATE a = {2024, 7, 15, 0, 0, 0}, b = {2024, 7, 16, 0, 23, 59}, z = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(SchedDateCompare(&a, &b), -1);
    EXPECT_EQ(SchedDateCompare(&b, &a), 1);
    b.day = 15;
    EXPECT_EQ(SchedDateCompare(&a, &b), 0);  // the time of day does not count
    EXPECT_EQ(SchedDateCompare(&z, &a), -1);
    // Taken as unsigned, -1 is 4294967295 and so lies after 2024.
    SCHED_DATE neg = {-1, 1, 1, 0, 0, 0};
    EXPECT_EQ(SchedDateCompare(&neg, &a), 1);  // compared as unsigned numbers
    EXPECT_EQ(SchedDateCompare(nullptr, &a), -1);
    // An earlier date gives -1 as well, so the error code is what shows that the null was refused.
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);

    SCHED_DATE today;
    ASSERT_EQ(SchedDateAt(At("2024-07-15 23:40"), &today), 0);
    // The weekday 1 is Monday, filled in from the moment itself.
    SCHED_DATE want = {2024, 7, 15, 1, 23, 40};
    EXPECT_EQ(memcmp(&today, &want, sizeof today), 0);
    EXPECT_EQ(SchedDateToday(&today), 0);
    // Today comes from the real clock, so the check is just a lower bound.
    EXPECT_GE(today.year, 2024);
    EXPECT_EQ(SchedDateToday(nullptr), -1);
}

// Dates normalised in one second under one zone, then another: each answer
// is the zone's own (what was found under the first is not given again).
TEST(SchedDate, NormalisesWithTheZoneChosenSince) {
    const time_t kBerlinLate = 1721079600;  // 2024-07-15 21:40 UTC, 23:40 in Berlin
    SCHED_DATE gap = {2024, 3, 31, 0, 2, 30};  // 02:30 does not exist that night in Berlin
    // Berlin clocks jump from 02:00 to 03:00 that night, which moves 02:30 to 03:30; UTC has no
    // jump and keeps 02:30.
    SCHED_DATE want[] = {{2024, 3, 31, 0, 3, 30}, {2024, 3, 31, 0, 2, 30}, {2024, 3, 31, 0, 3, 30}};
    const char *zones[] = {"Europe/Berlin", "UTC", "Europe/Berlin"};
    // Two rounds give Berlin, UTC, Berlin, Berlin, UTC, Berlin, so the zone is seen both changing
    // and staying the same between calls.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(zones[i]);
            Zone zone(zones[i]);
            SCHED_DATE d = gap;
            ASSERT_EQ(SchedDateNormalize(&d), 0);
            // Hour and minute are folded into one number, 330 or 230, so a failure shows both.
            EXPECT_EQ(d.hour * 100 + d.min, want[i].hour * 100 + want[i].min);
            SCHED_DATE today;
            ASSERT_EQ(SchedDateAt(kBerlinLate, &today), 0);
            EXPECT_EQ(today.hour, i == 1 ? 21 : 23);
        }
    }
    // TZ changed without a tzset is taken too.
    Zone berlin("Europe/Berlin");
    // Goes round the Zone class on purpose to leave out tzset. The berlin object still restores
    // the earlier TZ at the end.
    setenv("TZ", "Asia/Tokyo", 1);
    SCHED_DATE today;
    ASSERT_EQ(SchedDateAt(kBerlinLate, &today), 0);
    // 21:40 UTC is 06:40 the next day in Tokyo, nine hours ahead; an answer still in Berlin time
    // would be 23.
    EXPECT_EQ(today.hour, 6);
}

// One Case type serves both parsers: a, b, c are year, month and day for dates, then hour and
// minute with c unused for times.
TEST(SchedDate, ParsesDatesAndTimesOfDay) {
    struct Case {
        const char *text;
        bool ok;
        int a, b, c;
    };
    for (Case c : {Case{"2012/1/5", true, 2012, 1, 5}, Case{"2012/12/31", true, 2012, 12, 31},
                   Case{"12/1/5", false, 0, 0, 0}, Case{"2012-1-5", false, 0, 0, 0}, Case{"2012/123/1", false, 0, 0, 0},
                   Case{"2012/1/", false, 0, 0, 0}, Case{"2012//15", false, 0, 0, 0}, Case{"2012/1/5x", false, 0, 0, 0}}) {
        SCOPED_TRACE(c.text);
        // Six different values show which fields a parser writes: a date replaces the first three,
        // a time of day the last two, and the others must survive.
        SCHED_DATE d = {1, 2, 3, 4, 5, 6};
        // Cleared so that the code checked after a failure can't be left over from the previous
        // case.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(SchedDateParse(c.text, &d), c.ok ? 0 : -1);
        if (c.ok) {
            SCHED_DATE want = {c.a, c.b, c.c, 4, 5, 6};
            EXPECT_EQ(memcmp(&d, &want, sizeof d), 0);
        } else {
            EXPECT_EQ(VLIBCErrGet(), 0x4000);
            // A refused text must leave the year it found.
            EXPECT_EQ(d.year, 1);
        }
    }
    for (Case c : {Case{"7:05", true, 7, 5, 0}, Case{"07:05", true, 7, 5, 0}, Case{"0705", false, 0, 0, 0},
                   Case{"123:4", false, 0, 0, 0}, Case{"7:5a", false, 0, 0, 0}, Case{"7:", false, 0, 0, 0}}) {
        SCOPED_TRACE(c.text);
        SCHED_DATE d = {1, 2, 3, 4, 5, 6};
        VLIBCErrCodeSet(0);
        EXPECT_EQ(SchedTimeParse(c.text, &d), c.ok ? 0 : -1);
        if (c.ok) {
            SCHED_DATE want = {1, 2, 3, 4, c.a, c.b};
            EXPECT_EQ(memcmp(&d, &want, sizeof d), 0);
        } else {
            EXPECT_EQ(VLIBCErrGet(), 0x4000);
        }
    }
    SCHED_DATE d;
    EXPECT_EQ(SchedDateParse(nullptr, &d), -1);
    EXPECT_EQ(SchedTimeParse("7:05", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST(SchedWeek, JoinsAndParsesDayNames) {
    const char *const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    EXPECT_STREQ(SchedWeekJoin("0101010", names, 7), "Mon,Wed,Fri");
    EXPECT_STREQ(SchedWeekJoin("1x00000", names, 7), "Sun,Mon");  // anything but '0' is on
    EXPECT_STREQ(SchedWeekJoin("0000000", names, 7), "");
    EXPECT_STREQ(SchedWeekJoin("11", names, 2), "Sun,Mon");
    EXPECT_EQ(SchedWeekJoin("111", names, 7), nullptr);  // shorter than the count
    EXPECT_EQ(SchedWeekJoin(nullptr, names, 7), nullptr);

    // Case is ignored, and the empty field between the two commas matches no name.
    EXPECT_STREQ(SchedWeekParse("mon,WED,,fri", names, 7), "0101010");
    // An empty text is a valid list with no day on, not an error.
    EXPECT_STREQ(SchedWeekParse("", names, 7), "0000000");
    EXPECT_STREQ(SchedWeekParse("Sat", names, 7), "0000001");
    const char *joined = SchedWeekJoin("1000001", names, 7);
    // Parsing the joiner's own buffer works because the result goes to another one; the joined
    // text is checked after this call to show it was left alone.
    const char *parsed = SchedWeekParse(joined, names, 7);
    EXPECT_NE(static_cast<const void *>(joined), static_cast<const void *>(parsed));  // two buffers
    EXPECT_STREQ(joined, "Sun,Sat");
    EXPECT_STREQ(parsed, "1000001");
    // A count of 0 is refused here, while the joiner's own check would let it pass.
    EXPECT_EQ(SchedWeekParse("Mon", names, 0), nullptr);
    EXPECT_EQ(SchedWeekParse(nullptr, names, 7), nullptr);
    // Nothing is asserted; a second call just has to return.
    SchedRandomInit();
    SchedRandomInit();
}

// A list built from (id, name) pairs, and its order back.
struct List {
    // The list owns its tasks and frees them in its destructor, so a List must not be copied: both
    // copies would free the same nodes.
    VEXO_SCHED_TASK *head = nullptr;
    explicit List(std::vector<std::pair<int, const char *>> items) {
        VEXO_SCHED_TASK **tail = &head;
        for (auto [id, name] : items) {
            // Ownership passes from the smart pointer to the list. The loop links a node just when
            // the next item comes, so the last one relies on NewTask giving a null next.
            auto t = NewTask().release();
            t->id = id;
            snprintf(t->name, sizeof t->name, "%s", name);
            *tail = t;
            tail = &t->next;
        }
    }
    ~List() { ScheduleTaskListRelease(head); }
    // Id and name are run together, as in "1a", so tasks with equal ids can still be told apart.
    std::vector<std::string> Order() const {
        std::vector<std::string> v;
        for (VEXO_SCHED_TASK *t = head; t; t = t->next) {
            v.push_back(std::to_string(t->id) + t->name);
        }
        return v;
    }
};

// The passes of neighbour swaps the sort is to match, kept as the reference.
void SortByPasses(std::vector<VEXO_SCHED_TASK *> &a, int index) {
    // The table points into the fields of a[0], so the list must not be empty. The distance from
    // the start of that task to the field then finds the same field in the others.
    SCHED_PARM parm_table[SCHED_PARM_COUNT];
    SchedParmTableBuild(parm_table, a[0]);
    const SCHED_PARM &row = parm_table[index];
    const size_t offset = static_cast<size_t>(static_cast<char *>(row.pValue) - reinterpret_cast<char *>(a[0]));
    auto value = [offset](VEXO_SCHED_TASK *t) { return reinterpret_cast<const char *>(t) + offset; };
    for (bool swapped = a.size() > 1; swapped;) {
        swapped = false;
        for (size_t i = 1; i < a.size(); ++i) {
            // Swapping on strictly greater keeps equal tasks in their order. It also lets the loop
            // end, since two equal neighbours would otherwise be swapped in every pass.
            if (row.fnCompare(value(a[i - 1]), value(a[i])) > 0) {
                std::swap(a[i - 1], a[i]);
                swapped = true;
            }
        }
    }
}

// Forty tasks with many equal values in every kind of row, each row sorted
// both ways: the order the passes give, equal ones included.
TEST(SchedSort, OrdersAsThePassesOfSwapsDo) {
    std::vector<std::pair<int, const char *>> items;
    const char *names[] = {"b", "a", "B", "", "ab", "a"};
    for (int i = 0; i < 40; ++i) {
        // Gives nine ids from -3 to 5 over forty tasks, so each comes up at least four times: i =
        // 0, 1, 2 give -3, 4, 2.
        items.emplace_back((i * 7) % 9 - 3, names[i % 6]);
    }
    for (int index : {int(SCHED_PARM_ID), int(SCHED_PARM_OWNER), int(SCHED_PARM_NAME), int(SCHED_PARM_STATE), 15}) {
        for (int order : {1, 0}) {
            List list(items);
            int k = 0;
            for (VEXO_SCHED_TASK *t = list.head; t; t = t->next, ++k) {
                // The largest unsigned value would be -1 if compared as signed, and would then
                // sort first, not last.
                t->owner = k % 3 == 0 ? 4294967295u : unsigned(k % 4);
                t->state = k % 3;
                t->run_hour = unsigned(k % 5);
            }
            // The pointers are collected before the real sort, which changes the links. Comparing
            // pointers also catches two equal tasks in the wrong order.
            std::vector<VEXO_SCHED_TASK *> want;
            for (VEXO_SCHED_TASK *t = list.head; t; t = t->next) {
                want.push_back(t);
            }
            SortByPasses(want, index);
            // The downward order is the whole upward one reversed, so equal tasks come out in
            // reverse too.
            if (order != 1) {
                std::reverse(want.begin(), want.end());
            }
            // Takes the address of the head because another task may become the first; the List
            // then frees from the new head.
            ASSERT_EQ(SchedTaskListSortByIndex(&list.head, index, order), 0);
            std::vector<VEXO_SCHED_TASK *> got;
            for (VEXO_SCHED_TASK *t = list.head; t; t = t->next) {
                got.push_back(t);
            }
            EXPECT_EQ(got, want) << "row " << index << " order " << order;
        }
    }
}

TEST(SchedSort, ByAnyParameterStableAndBothWays) {
    List byId({{3, "c"}, {1, "a"}, {2, "b"}});
    ASSERT_EQ(VEXOSchedTaskListSort(&byId.head, "id", 1), 0);
    EXPECT_EQ(byId.Order(), (std::vector<std::string>{"1a", "2b", "3c"}));
    List byName({{1, "Alpha"}, {2, "beta"}, {3, "Beta"}});
    ASSERT_EQ(VEXOSchedTaskListSort(&byName.head, "name", 0), 0);
    // Capital letters sort before small ones, so upwards this is Alpha, Beta, beta. A comparison
    // blind to case would put 3Beta first here.
    EXPECT_EQ(byName.Order(), (std::vector<std::string>{"2beta", "3Beta", "1Alpha"}));
    List equal({{5, "x"}, {5, "y"}, {4, "z"}});
    ASSERT_EQ(VEXOSchedTaskListSort(&equal.head, "id", 1), 0);
    EXPECT_EQ(equal.Order(), (std::vector<std::string>{"4z", "5x", "5y"}));  // stable
    // Starts from the order the last sort left, 4z 5x 5y. An order of 2 acts like 0: just 1 means
    // upwards.
    ASSERT_EQ(VEXOSchedTaskListSort(&equal.head, "id", 2), 0);
    EXPECT_EQ(equal.Order(), (std::vector<std::string>{"5y", "5x", "4z"}));  // equal ones reversed
    List owners({{1, "a"}, {2, "b"}});
    owners.head->owner = 4294967295u;  // unsigned rows compare unsigned
    ASSERT_EQ(VEXOSchedTaskListSort(&owners.head, "owner", 1), 0);
    EXPECT_EQ(owners.Order(), (std::vector<std::string>{"2b", "1a"}));

    // A marker value, to show that an unknown key fails without setting an error code.
    VLIBCErrCodeSet(0x1234);
    EXPECT_EQ(VEXOSchedTaskListSort(&byId.head, "no such key", 1), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x1234);  // left as it was
    EXPECT_EQ(byId.Order(), (std::vector<std::string>{"1a", "2b", "3c"}));
    VEXO_SCHED_TASK *empty = nullptr;
    // An empty list counts as sorted when asked for by key, but the call by index refuses it with
    // an error.
    EXPECT_EQ(VEXOSchedTaskListSort(&empty, "id", 1), 0);
    EXPECT_EQ(SchedTaskListSortByIndex(&empty, 0, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VEXOSchedTaskListSort(nullptr, "id", 1), -1);
    EXPECT_EQ(VEXOSchedTaskListSort(&byId.head, nullptr, 1), -1);
}

}  // namespace
