// clock - local time from the system clock, or a fixed time for tests.
#include "clock.h"

#include <ctime>

static bool fixed_set = false;
static LocalTime fixed_time;

LocalTime local_now()
{
    if (fixed_set)
        return fixed_time;
    std::time_t now = std::time(nullptr);
    std::tm tm_now{};
    localtime_r(&now, &tm_now);
    return LocalTime{tm_now.tm_year + 1900, tm_now.tm_mon + 1, tm_now.tm_mday,
                     tm_now.tm_hour, tm_now.tm_min, tm_now.tm_sec};
}

void set_fixed_clock(const LocalTime* t)
{
    fixed_set = t != nullptr;
    if (t)
        fixed_time = *t;
}
