// lifetime - the lifetime setting and the clock arithmetic of ages.
#include "lifetime.h"

#include <cstdint>
#include <cstdlib>

#include "text_rules.h"

bool lifetime_setting(int& days)
{
    days = LIFETIME_DEFAULT;
    const char* v = std::getenv(LIFETIME_VARIABLE);
    if (!v)
        return true;
    uint64_t n = 0;
    if (!parse_decimal(v, LIFETIME_MOST, n))
        return false;
    days = static_cast<int>(n);
    return true;
}

namespace {

// days_from_civil - the days from 1970-01-01 to Y-M-D of the proleptic
// Gregorian calendar (M 1 to 12)
long long days_from_civil(long long y, long long m, long long d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// unit - N and UNIT, "s" added unless N is 1
std::string unit(long long n, const char* name)
{
    return std::to_string(n) + " " + name + (n == 1 ? "" : "s");
}

}  // namespace

long long clock_seconds(const LocalTime& t)
{
    return days_from_civil(t.year, t.month, t.day) * SECONDS_PER_DAY + t.hour * 3600LL + t.minute * 60LL + t.second;
}

long long clock_now() { return clock_seconds(local_now()); }

int days_waited(long long seconds)
{
    return seconds <= 0 ? 0 : static_cast<int>(seconds / SECONDS_PER_DAY);
}

std::string age_text(long long seconds)
{
    if (seconds < 0)
        seconds = 0;
    const long long days = seconds / SECONDS_PER_DAY, hours = seconds % SECONDS_PER_DAY / 3600,
                    minutes = seconds % 3600 / 60;
    if (days > 0)
        return unit(days, "day") + " " + unit(hours, "hour");
    if (hours > 0)
        return unit(hours, "hour") + " " + unit(minutes, "minute");
    return unit(minutes, "minute");
}
