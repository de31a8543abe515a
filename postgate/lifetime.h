// lifetime - how long an item that can't move may wait before the gateway
// gives up on it: POSTGATE_LIFETIME days (default 5, 0 never gives up),
// and the gateway's own clock in seconds, which every age is counted in.
// Ages come from this clock alone, never from the dates inside records: a
// host's clock may be years off.
#pragma once

#include <string>

#include "clock.h"

constexpr int LIFETIME_DEFAULT = 5;        // days
constexpr int LIFETIME_MOST = 36500;       // days: a hundred years
constexpr long long SECONDS_PER_DAY = 86400;
constexpr const char LIFETIME_VARIABLE[] = "POSTGATE_LIFETIME";

// lifetime_setting - the lifetime in DAYS: $POSTGATE_LIFETIME when set,
// else LIFETIME_DEFAULT; false (DAYS the default) when the variable is
// not a whole number of days up to LIFETIME_MOST
bool lifetime_setting(int& days);

// clock_seconds - T as seconds from 1970-01-01 00:00:00 of the same
// clock (no time zone applied: the local clock is the gateway's own)
long long clock_seconds(const LocalTime& t);
// clock_now - clock_seconds of local_now()
long long clock_now();

// days_waited - SECONDS of waiting in whole days
int days_waited(long long seconds);

// age_text - SECONDS as "2 days 3 hours", "5 hours 10 minutes" or "40
// minutes", for the operator
std::string age_text(long long seconds);
