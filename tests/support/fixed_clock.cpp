// fixed_clock - a preloaded library that stops the wall clock of a program
// under test at the second given in FIXED_CLOCK_EPOCH (seconds since 1970,
// UTC). It replaces time() and clock_gettime() for the real-time clocks;
// other clocks pass through. It keeps no state outside
// the process, so a run that is killed leaves nothing behind.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>

#include <cstdlib>
#include <ctime>

namespace {

// fixed_epoch - the frozen second, or -1 when none is set
long long fixed_epoch()
{
    const char* text = std::getenv("FIXED_CLOCK_EPOCH");
    if (text == nullptr || *text == '\0')
        return -1;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    return *end == '\0' ? value : -1;
}

bool is_real_time(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
}

}  // namespace

extern "C" {

time_t time(time_t* out) noexcept
{
    long long now = fixed_epoch();
    if (now < 0) {
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (out != nullptr)
        *out = static_cast<time_t>(now);
    return static_cast<time_t>(now);
}

int clock_gettime(clockid_t id, struct timespec* ts) noexcept
{
    using real_fn = int (*)(clockid_t, struct timespec*);
    static real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "clock_gettime"));
    long long now = fixed_epoch();
    if (now >= 0 && is_real_time(id)) {
        ts->tv_sec = static_cast<time_t>(now);
        ts->tv_nsec = 0;
        return 0;
    }
    return real(id, ts);
}

}  // extern "C"
