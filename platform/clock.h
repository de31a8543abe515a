// clock - the local date and time of the system clock (TZ honoured).
#pragma once

struct LocalTime {
    int year;    // full year, e.g. 2026
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 60
};

// local_now - the current local time (or the fixed time set for tests)
LocalTime local_now();

// set_fixed_clock - make local_now return *T from now on; nullptr undoes it.
// Only tests call this.
void set_fixed_clock(const LocalTime* t);
